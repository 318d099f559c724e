// The C functions that write terms and formulas as SMT-LIB text.
#include <sstream>

#include "solver/api/capi_internal.hpp"
#include "solver/api/file_ostream.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

constexpr const char* kNullOutputText = "null stream where an output file is required";
constexpr const char* kWriteFailedText = "error while writing the output";

// Writes through `write` into the caller's FILE and checks that everything
// reached it.
template <typename Write>
void write_to_file(FILE* f, Write&& write) {
  if (f == nullptr) throw error(kNullOutputText);
  file_ostream out(f);
  write(out);
  if (!out.finish()) throw error(kWriteFailedText);
}

// The pairs (name, value) of a list writer: ("named", names[i]) or the
// caller's (annots[2i], annots[2i+1]).
void write_list(EnvRecord& record, size_t n, char** texts, zelk_term* terms, bool named,
                std::ostream& out) {
  const std::vector<const Term_*> list = terms_of(terms, n);
  if (n > 0 && texts == nullptr) throw error(kNullTextText);
  std::vector<std::pair<std::string, std::string>> notes;
  notes.reserve(n);
  // A name is a symbol: one that is no plain symbol is quoted, so that the
  // script reads back.
  SmtLib2TermPrinter quoting(&record.tm(), nullptr, "", "", true, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (named) {
      notes.emplace_back("named", quoting.to_smtlib(std::string(text_of(texts[i]))));
    } else {
      notes.emplace_back(text_of(texts[2 * i]), text_of(texts[2 * i + 1]));
    }
  }
  record.environment->to_smt2_script(out, list, notes);
}

void write_smtlib2(EnvRecord& record, zelk_term f, const char* logic, int use_defines,
                   std::ostream& out) {
  out << Environment::outsmt2script{record.environment, term_of(f),
                                    logic == nullptr ? std::string() : std::string(logic),
                                    use_defines != 0};
}

void write_smtlib1(EnvRecord& record, zelk_term f, std::ostream& out) {
  SmtLib1TermPrinter printer(&record.tm(), &record.environment->get_config().printer, "", "");
  printer.print_formula(out, term_of(f));
}

}  // namespace

extern "C" {

char* zelk_to_smtlib2_term(zelk_env env, zelk_term t) {
  return with_env(env, static_cast<char*>(nullptr), [&](EnvRecord& record) {
    return copy_text(record.environment->to_smt2_string(term_of(t)));
  });
}

char* zelk_to_smtlib2_ext(zelk_env env, zelk_term f, const char* logic, int use_defines) {
  return with_env(env, static_cast<char*>(nullptr), [&](EnvRecord& record) {
    std::ostringstream out;
    write_smtlib2(record, f, logic, use_defines, out);
    return copy_text(out.str());
  });
}

char* zelk_to_smtlib2(zelk_env env, zelk_term f) { return zelk_to_smtlib2_ext(env, f, nullptr, 0); }

int zelk_to_smtlib2_ext_file(zelk_env env, zelk_term f, const char* logic, int use_defines,
                             FILE* out) {
  return with_env(env, -1, [&](EnvRecord& record) {
    write_to_file(out, [&](std::ostream& o) { write_smtlib2(record, f, logic, use_defines, o); });
    return 0;
  });
}

int zelk_to_smtlib2_file(zelk_env env, zelk_term f, FILE* out) {
  return zelk_to_smtlib2_ext_file(env, f, nullptr, 0, out);
}

char* zelk_to_smtlib1(zelk_env env, zelk_term f) {
  return with_env(env, static_cast<char*>(nullptr), [&](EnvRecord& record) {
    std::ostringstream out;
    write_smtlib1(record, f, out);
    return copy_text(out.str());
  });
}

int zelk_to_smtlib1_file(zelk_env env, zelk_term f, FILE* out) {
  return with_env(env, 1, [&](EnvRecord& record) {
    write_to_file(out, [&](std::ostream& o) { write_smtlib1(record, f, o); });
    return 0;
  });
}

char* zelk_named_list_to_smtlib2(zelk_env env, size_t n, char** names, zelk_term* terms) {
  return with_env(env, static_cast<char*>(nullptr), [&](EnvRecord& record) {
    std::ostringstream out;
    write_list(record, n, names, terms, true, out);
    return copy_text(out.str());
  });
}

int zelk_named_list_to_smtlib2_file(zelk_env env, size_t n, char** names, zelk_term* terms,
                                    FILE* out) {
  return with_env(env, -1, [&](EnvRecord& record) {
    write_to_file(out, [&](std::ostream& o) { write_list(record, n, names, terms, true, o); });
    return 0;
  });
}

char* zelk_annotated_list_to_smtlib2(zelk_env env, size_t n, zelk_term* terms, char** annots) {
  return with_env(env, static_cast<char*>(nullptr), [&](EnvRecord& record) {
    std::ostringstream out;
    write_list(record, n, annots, terms, false, out);
    return copy_text(out.str());
  });
}

int zelk_annotated_list_to_smtlib2_file(zelk_env env, size_t n, zelk_term* terms, char** annots,
                                        FILE* out) {
  return with_env(env, -1, [&](EnvRecord& record) {
    write_to_file(out, [&](std::ostream& o) { write_list(record, n, annots, terms, false, o); });
    return 0;
  });
}

}  // extern "C"
