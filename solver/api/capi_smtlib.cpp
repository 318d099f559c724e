// The C functions that read SMT-LIB: a term text, a v2 script, a v1
// benchmark, and the named or annotated terms of a v2 script, each from a
// caller's text or open FILE. Every call makes its own reader and stream and
// destroys them before it returns; declarations the input made stay in the
// environment's term manager, its assertions are never touched.
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/api/capi_internal.hpp"
#include "solver/api/file_streams.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// A read error, a null FILE or a null text is refused, never taken for an
// empty input.
FILE* smtlib_file_of(FILE* f) {
  if (f == nullptr) throw error("null stream where SMT-LIB input is required");
  return f;
}

template <typename T>
T* smtlib_out_of(T* out) {
  if (out == nullptr) throw error(kNullOutText);
  return out;
}

// The C blocks of a list result, released together unless handed over.
struct SmtLibListBlocks {
  std::vector<char*> texts;  // every text copied so far
  char** text_array = nullptr;
  zelk_term* term_array = nullptr;

  ~SmtLibListBlocks() {
    for (char* t : texts) std::free(t);
    std::free(text_array);
    std::free(term_array);
  }
  // The caller reserves room in `texts` for every copy first, so that keeping
  // a copy never fails once it is made.
  char* copy(const std::string& text) {
    char* t = copy_text(text);
    texts.push_back(t);
    return t;
  }
  void hand_over(char*** out_texts, zelk_term** out_terms) {
    *out_texts = text_array;
    *out_terms = term_array;
    texts.clear();
    text_array = nullptr;
    term_array = nullptr;
  }
};

int zelk_named_list_from_smtlib2_stream(EnvRecord& record, std::istream& in, size_t* out_n,
                                        char*** out_names, zelk_term** out_terms) {
  smtlib_out_of(out_n);
  smtlib_out_of(out_names);
  smtlib_out_of(out_terms);
  SmtLib2Parser reader(&record.tm(), true);
  reader.set_remainder_by_zero_unspecified(
      record.environment->get_config().theory.na.div_by_zero_mode == 1);
  const std::vector<SmtLib2Parser::NamedTerm>& list = reader.parse_named(in);
  SmtLibListBlocks blocks;
  blocks.texts.reserve(list.size());
  blocks.text_array = zelk_malloc<char*>(list.size());
  blocks.term_array = zelk_malloc<zelk_term>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    blocks.text_array[i] = blocks.copy(list[i].name);
    blocks.term_array[i] = term_handle(list[i].term);
  }
  *out_n = list.size();
  blocks.hand_over(out_names, out_terms);
  return 0;
}

int zelk_annotated_list_from_smtlib2_stream(EnvRecord& record, std::istream& in, size_t* out_n,
                                            zelk_term** out_terms, char*** out_annots) {
  smtlib_out_of(out_n);
  smtlib_out_of(out_terms);
  smtlib_out_of(out_annots);
  std::vector<const Term_*> terms;
  std::vector<std::pair<std::string, std::string>> annotations;
  record.environment->from_smt2_script(in, terms, annotations);
  const size_t n = terms.size();
  SmtLibListBlocks blocks;
  if (n > std::numeric_limits<size_t>::max() / 2) throw Exception("malloc() failed", false);
  blocks.texts.reserve(2 * n);
  blocks.text_array = zelk_malloc<char*>(2 * n);
  blocks.term_array = zelk_malloc<zelk_term>(n);
  for (size_t k = 0; k < n; ++k) {
    blocks.term_array[k] = term_handle(terms[k]);
    blocks.text_array[2 * k] = blocks.copy(annotations[k].first);
    blocks.text_array[2 * k + 1] = blocks.copy(annotations[k].second);
  }
  *out_n = n;
  blocks.hand_over(out_annots, out_terms);
  return 0;
}

}  // namespace

extern "C" {

zelk_term zelk_from_string(zelk_env env, const char* data) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    return term_handle(record.environment->from_smt2(text_of(data)));
  });
}

zelk_term zelk_from_smtlib2(zelk_env env, const char* data) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    std::istringstream in{std::string(text_of(data))};
    return term_handle(record.environment->from_smt2_script(in));
  });
}

zelk_term zelk_from_smtlib2_file(zelk_env env, FILE* f) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    file_istream in(smtlib_file_of(f));
    return term_handle(record.environment->from_smt2_script(in));
  });
}

zelk_term zelk_from_smtlib1(zelk_env env, const char* data) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    std::istringstream in{std::string(text_of(data))};
    SmtLib1Parser reader(&record.tm());
    return term_handle(reader.parse(in));
  });
}

zelk_term zelk_from_smtlib1_file(zelk_env env, FILE* f) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    file_istream in(smtlib_file_of(f));
    SmtLib1Parser reader(&record.tm());
    return term_handle(reader.parse(in));
  });
}

int zelk_named_list_from_smtlib2(zelk_env env, const char* data, size_t* out_n, char*** out_names,
                                 zelk_term** out_terms) {
  return with_env(env, -1, [&](EnvRecord& record) {
    std::istringstream in{std::string(text_of(data))};
    return zelk_named_list_from_smtlib2_stream(record, in, out_n, out_names, out_terms);
  });
}

int zelk_named_list_from_smtlib2_file(zelk_env env, FILE* f, size_t* out_n, char*** out_names,
                                      zelk_term** out_terms) {
  return with_env(env, -1, [&](EnvRecord& record) {
    file_istream in(smtlib_file_of(f));
    return zelk_named_list_from_smtlib2_stream(record, in, out_n, out_names, out_terms);
  });
}

int zelk_annotated_list_from_smtlib2(zelk_env env, const char* data, size_t* out_n,
                                     zelk_term** out_terms, char*** out_annots) {
  return with_env(env, -1, [&](EnvRecord& record) {
    std::istringstream in{std::string(text_of(data))};
    return zelk_annotated_list_from_smtlib2_stream(record, in, out_n, out_terms, out_annots);
  });
}

int zelk_annotated_list_from_smtlib2_file(zelk_env env, FILE* f, size_t* out_n,
                                          zelk_term** out_terms, char*** out_annots) {
  return with_env(env, -1, [&](EnvRecord& record) {
    file_istream in(smtlib_file_of(f));
    return zelk_annotated_list_from_smtlib2_stream(record, in, out_n, out_terms, out_annots);
  });
}

}  // extern "C"
