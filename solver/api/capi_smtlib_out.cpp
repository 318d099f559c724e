// The C functions that write terms and formulas as SMT-LIB text.
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "solver/api/capi_internal.hpp"
#include "solver/api/file_ostream.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"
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

// A key is written after a colon as it is given, so the reader must take the
// two for one attribute keyword: characters of a keyword only, and none of
// the keywords the reader keeps for objectives (an attribute under one of
// those is a syntax error there).
void check_annotation_key(const std::string& key) {
  static constexpr std::string_view kReserved[] = {"id", "signed", "weight", "dweight"};
  for (std::string_view reserved : kReserved) {
    if (key == reserved) {
      throw error("annotation keyword :" + key +
                  " is reserved for objectives and would not read back as an attribute");
    }
  }
  static constexpr std::string_view kKeywordChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789~!@$%^&*_-+=<>.?";
  if (key.empty() || key.find_first_not_of(kKeywordChars) != std::string::npos) {
    throw error("annotation keyword `" + key + "' is no SMT-LIB keyword and would not read back");
  }
}

// The pairs (name, value) of a list writer: ("named", names[i]) or the
// caller's (annots[2i], annots[2i+1]).
void write_list(EnvRecord& record, size_t n, char** texts, zelk_term* terms, bool named,
                std::ostream& out) {
  const std::vector<const Term_*> list = terms_of(terms, n);
  if (n > 0 && texts == nullptr) throw error(kNullTextText);
  std::vector<std::pair<std::string, std::string>> notes;
  notes.reserve(n);
  // A name is a symbol: one that is no plain symbol is quoted (the empty
  // one too), so that the script reads back; the printer refuses a name it
  // cannot quote.
  SmtLib2TermPrinter quoting(&record.tm(), nullptr, "", "", true, nullptr);
  // The reader defines each name in the term manager it reads into: a name
  // of a symbol there, or one name for two terms, would not read back.
  std::map<std::string, const Term_*> named_terms;
  for (size_t i = 0; i < n; ++i) {
    if (named) {
      const std::string name = text_of(texts[i]);
      if (record.tm().signature->get_symbol(name.c_str()) != nullptr) {
        throw error("name `" + name + "' is the name of a symbol: a label needs a name of its own");
      }
      // The writer names the shared subterms it defines with its own prefix
      // and a number: a label of that shape may meet one of them.
      const std::string& own = record.environment->get_config().printer.defines_prefix;
      const std::string prefix = own.empty() ? std::string(".def_") : own;
      if (name.compare(0, prefix.size(), prefix) == 0) {
        throw error("name `" + name + "' begins like the names the writer gives its definitions (" +
                    prefix + "): a label needs a name of its own");
      }
      // The reader starts every script with these defined, so a label of
      // the same name is taken for a second definition.
      if (smtlib_v2_predefined_constant(name)) {
        throw error("name `" + name +
                    "' is the name of a built-in constant of SMT-LIB: a label needs a name of its "
                    "own");
      }
      const auto [it, fresh] = named_terms.emplace(name, list[i]);
      if (!fresh && it->second != list[i]) {
        throw error("name `" + name + "' given to two different terms");
      }
      notes.emplace_back("named", name.empty() ? std::string("||") : quoting.to_smtlib(name));
    } else {
      const std::string key = text_of(texts[2 * i]);
      check_annotation_key(key);
      notes.emplace_back(key, text_of(texts[2 * i + 1]));
    }
  }
  record.environment->to_smt2_script(out, list, notes);
}

// The logic goes into the script as it is given, so it must be one symbol:
// plain, or between bars with neither a bar nor a backslash inside. Any
// other text would change the script (a parenthesis closes the logic
// command early). The empty text, as a null one, writes no logic line.
std::string logic_of(const char* logic) {
  if (logic == nullptr) return std::string();
  const std::string_view text(logic);
  const bool quoted = text.size() >= 2 && text.front() == '|' && text.back() == '|' &&
                      text.substr(1, text.size() - 2).find_first_of("|\\") == std::string::npos;
  if (!text.empty() && !quoted && !SmtLibTermPrinter::is_plain_v2(text)) {
    throw error("logic name is not an SMT-LIB symbol: " + std::string(text));
  }
  return std::string(text);
}

void write_smtlib2(EnvRecord& record, zelk_term f, const char* logic, int use_defines,
                   std::ostream& out) {
  const std::string name = logic_of(logic);
  out << Environment::outsmt2script{record.environment, term_of(f), name, use_defines != 0};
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
