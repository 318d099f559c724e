// The C interface's frame: version, memory, the last error message,
// configurations, environments and the termination test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "solver/api/capi_internal.hpp"
#include "solver/api/opt_environment.hpp"
#include "optilintova.h"
#include "solver/api/file_streams.hpp"
#include "solver/api/version.hpp"

namespace zelk::capi {

void store_error(std::string* message, const char* text) noexcept {
  if (message == nullptr) return;
  try {
    message->assign(text);
  } catch (...) {
    // Out of memory for the message itself: the previous text stays.
  }
}

void store_error(EnvRecord* record, const char* text) noexcept {
  store_error(record != nullptr ? &record->last_error : nullptr, text);
}

namespace {

// A kind, named for a message.
const char* kind_name(HandleKind kind) {
  switch (kind) {
    case HandleKind::kConfig: return "a configuration";
    case HandleKind::kEnv: return "an environment";
    case HandleKind::kDecl: return "a declaration";
    case HandleKind::kType: return "a type";
    case HandleKind::kModel: return "a model";
    case HandleKind::kModelIterator: return "a model iterator";
    case HandleKind::kProofManager: return "a proof manager";
    case HandleKind::kProof: return "a proof record";
    case HandleKind::kDpllCallback: return "a SAT engine callback handle";
    case HandleKind::kObjective: return "an objective";
    case HandleKind::kObjectiveIterator: return "an objective iterator";
    case HandleKind::kParetoHandler: return "a Pareto model handler";
    case HandleKind::kMaxSatEngine: return "an external MaxSAT engine";
  }
  return "a handle";
}

// The kind of a bare handle (a term, declaration or type), named for a
// message: declarations and sorts start with their kind word, terms with
// none.
const char* bare_kind_of(const void* impl) {
  const std::uint64_t word = handle_word(impl, 0);
  if (word == static_cast<std::uint64_t>(HandleKind::kDecl)) return kind_name(HandleKind::kDecl);
  if (word == static_cast<std::uint64_t>(HandleKind::kType)) return kind_name(HandleKind::kType);
  return "a term";
}

}  // namespace

void refuse_kind(const void* impl, const char* required) {
  if (is_ticket(impl)) {
    if (const std::optional<HandleKind> kind = live_kind(impl)) {
      throw error(std::string("handle of another kind: ") + kind_name(*kind) + " where " +
                  required + " is required");
    }
    throw error(std::string("destroyed handle where ") + required + " is required");
  }
  throw error(std::string("handle of another kind: ") + bare_kind_of(impl) + " where " +
              required + " is required");
}

void refuse_inside_callback(const EnvRecord& record, const char* function) {
  if (record.calls_running > 1) {
    throw error(std::string(function) +
                " is not allowed inside a callback of another call on the same environment");
  }
}

bool manager_holds(const TermManager& tm, const Symbol* s) { return tm.signature->holds(s); }

bool manager_holds(const TermManager& tm, const Type* t) { return tm.type_universe->holds(t); }

void check_bv_width(std::uint64_t width) { TermManager::check_bv_width(width); }

void check_fp_format(TermManager& tm, std::uint64_t exp_width, std::uint64_t mant_width) {
  tm.get_fp_type(exp_width, mant_width);
}

namespace {

// The width of a bit-vector term; 0 for any other term, which the term
// manager refuses with its own message.
std::uint64_t bv_width_or_zero(const TermManager& tm, const Term_* t) {
  unsigned long width = 0;
  return tm.is_bv_type(TermManager::sort_of(t), &width) ? width : 0;
}

}  // namespace

void check_widened(TermManager& tm, const Term_* t, std::uint64_t extra) {
  const std::uint64_t width = bv_width_or_zero(tm, t);
  if (width != 0) TermManager::check_bv_width_sum(width, extra);
}

void check_concat(TermManager& tm, const Term_* a, const Term_* b) {
  const std::uint64_t wa = bv_width_or_zero(tm, a);
  const std::uint64_t wb = bv_width_or_zero(tm, b);
  if (wa != 0 && wb != 0) TermManager::check_bv_width_sum(wa, wb);
}

std::vector<const Term_*> terms_of(const zelk_term* terms, size_t n) {
  std::vector<const Term_*> out;
  if (n == 0) return out;
  if (terms == nullptr) throw error("null array where terms are required");
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(term_of(terms[i]));
  return out;
}

char* copy_text(const std::string& text) {
  char* block = zelk_malloc<char>(text.size() + 1);
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

zelk_term* term_array(const std::vector<const Term_*>& terms, size_t* out_n) {
  zelk_term* block = zelk_malloc<zelk_term>(terms.size());
  for (size_t i = 0; i < terms.size(); ++i) block[i] = term_handle(terms[i]);
  if (out_n != nullptr) *out_n = terms.size();
  return block;
}

namespace {

// A configuration with every option declared, or raises.
std::unique_ptr<ConfigRecord> new_config_record() {
  auto record = std::make_unique<ConfigRecord>();
  record->config = std::make_unique<Configuration>();
  record->setter.initialize_options();
  return record;
}

// The configuration first, then the setter with the record.
void destroy_config_record(ConfigRecord* record) {
  record->config.reset();
  delete record;
}

// Builds a configuration, lets `fill` load it, and hands it out; any failure
// gives the error configuration, without a message (a configuration keeps
// none).
template <typename Fill>
zelk_config make_config(Fill&& fill) {
  return guarded(nullptr, zelk_config{nullptr}, [&] {
    std::unique_ptr<ConfigRecord> record = new_config_record();
    fill(*record);
    zelk_config made{remember_handle(HandleKind::kConfig, record.get())};
    record.release();
    return made;
  });
}

ConfigRecord& config_of(zelk_config cfg) {
  if (cfg.impl == nullptr) throw error("invalid configuration handle (the error value)");
  return *object_of<ConfigRecord>(cfg.impl, HandleKind::kConfig, "a configuration");
}

// Applies the configuration's recorded entries to a fresh record and builds
// an environment over it; `make` gets the finished configuration.
template <typename Make>
zelk_env make_env(zelk_config cfg, Make&& make) {
  return guarded(nullptr, zelk_env{nullptr}, [&] {
    ConfigRecord& source = config_of(cfg);
    source.setter.update_config(source.config.get());
    auto record = std::make_unique<EnvRecord>();
    record->environment = make(*source.config);
    // Calls on its models, which take no environment, leave their failures'
    // messages here.
    record->environment->set_model_failure_note(&record->last_error);
    zelk_env made{nullptr};
    try {
      made.impl = remember_handle(HandleKind::kEnv, record.get());
    } catch (...) {
      delete record->environment;
      throw;
    }
    record.release();
    return made;
  });
}

// Lists a new sharer with the owner of the term manager it shares (the
// sibling's owner when the sibling shares one itself).
zelk_env join_manager_owner(zelk_env made, zelk_env sibling) {
  auto* record = env_record(made);
  if (record == nullptr) return made;
  auto* sib = env_record(sibling);
  EnvRecord* owner = sib->manager_owner != nullptr ? sib->manager_owner : sib;
  try {
    owner->sharers.push_back(record);
  } catch (...) {
    forget_handle(made.impl, HandleKind::kEnv);
    delete record->environment;
    delete record;
    return zelk_env{nullptr};
  }
  record->manager_owner = owner;
  return made;
}

void leave_manager_owner(EnvRecord& record) {
  if (EnvRecord* owner = record.manager_owner) {
    auto& list = owner->sharers;
    list.erase(std::remove(list.begin(), list.end(), &record), list.end());
  }
}

}  // namespace

}  // namespace zelk::capi

using namespace zelk;
using namespace zelk::capi;

extern "C" {

char* zelk_get_version(void) {
  return guarded(nullptr, static_cast<char*>(nullptr), [] { return copy_text(program_version()); });
}

void zelk_free(void* ptr) { std::free(ptr); }

const char* zelk_last_error_message(zelk_env env) {
  if (env.impl == nullptr) return kErrorEnvText;
  EnvRecord* record = env_record(env);
  if (record == nullptr) {
    // A term, declaration or type, or a live handle of another kind.
    if (!is_ticket(env.impl) || live_kind(env.impl)) return kWrongKindEnvText;
    return kDestroyedEnvText;
  }
  return record->last_error.c_str();
}

zelk_config zelk_create_config(void) {
  return make_config([](ConfigRecord&) {});
}

zelk_config zelk_create_default_config(const char* logic) {
  return make_config([&](ConfigRecord& record) {
    std::string name = text_of(logic);
    record.setter.load_default();
    record.setter.set_active_config(name);
  });
}

zelk_config zelk_parse_config(const char* data) {
  return make_config([&](ConfigRecord& record) {
    std::istringstream text(text_of(data));
    record.setter.load(text, 2);
  });
}

zelk_config zelk_parse_config_file(FILE* f) {
  return make_config([&](ConfigRecord& record) {
    if (f == nullptr) throw error("null stream where a configuration file is required");
    file_istream in(f);
    record.setter.load(in, 2);
  });
}

void zelk_destroy_config(zelk_config cfg) {
  if (auto* record = static_cast<ConfigRecord*>(forget_handle(cfg.impl, HandleKind::kConfig))) {
    destroy_config_record(record);
  }
}

int zelk_set_option(zelk_config cfg, const char* name, const char* value) {
  return guarded(nullptr, -1, [&] {
    ConfigRecord& record = config_of(cfg);
    // The value is checked in full now, not first when an environment is
    // made from the configuration (which keeps no message).
    record.setter.check_option_value(text_of(name), text_of(value));
    record.setter.set_option(name, value, 0);
    return 0;
  });
}

zelk_env zelk_create_env(zelk_config cfg) {
  return make_env(cfg, [](const Configuration& config) { return new Environment(&config, true); });
}

zelk_env zelk_create_shared_env(zelk_config cfg, zelk_env sibling) {
  zelk_env made = make_env(cfg, [&](const Configuration& config) {
    TermManager* tm = record_of(sibling).environment->get_term_manager();
    return new Environment(&config, tm, true);
  });
  return join_manager_owner(made, sibling);
}

zelk_env zelk_create_opt_env(zelk_config cfg) {
  return make_env(cfg, [](const Configuration& config) {
    return new opt::OptEnvironment(&config, true);
  });
}

zelk_env zelk_create_shared_opt_env(zelk_config cfg, zelk_env sibling) {
  zelk_env made = make_env(cfg, [&](const Configuration& config) {
    TermManager* tm = record_of(sibling).environment->get_term_manager();
    return new opt::OptEnvironment(&config, tm, true);
  });
  return join_manager_owner(made, sibling);
}

void zelk_destroy_env(zelk_env env) {
  EnvRecord* record = env_record(env);
  if (record == nullptr) return;
  // From inside a callback the call that made it would go on over freed
  // components: the environment stays, and says why.
  if (record->calls_running > 0) {
    store_error(record,
                "zelk_destroy_env is not allowed inside a callback of a call on the same "
                "environment");
    return;
  }
  // The sharers' terms, declarations and types live in this environment's
  // term manager, and so do what their running calls and models read: the
  // owner stays until the last of them is destroyed, and says why.
  if (!record->sharers.empty()) {
    const size_t n = record->sharers.size();
    guarded(record, 0, [&]() -> int {
      throw error("zelk_destroy_env refused: " + std::to_string(n) +
                  (n == 1 ? " environment shares" : " environments share") +
                  " this environment's term manager; destroy " + (n == 1 ? "it" : "them") +
                  " first");
    });
    return;
  }
  forget_handle(env.impl, HandleKind::kEnv);
  leave_manager_owner(*record);
  delete record->environment;
  delete record;
}

int zelk_set_termination_test(zelk_env env, zelk_termination_callback callback, void* user_data) {
  return with_env(env, -1, [&](EnvRecord& record) {
    record.termination_test.callback = callback;
    record.termination_test.user_data = user_data;
    record.environment->set_termination_test(&record.termination_test);
    return 0;
  });
}

}  // extern "C"
