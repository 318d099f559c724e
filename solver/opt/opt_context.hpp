// What an objective search and an optimising engine need of the solver
// instance that owns them. The optimising environment sits on the top floor,
// above the searches; it hands itself to them through this interface.
#pragma once

namespace zelk {

class Configuration;
class DpllSolver;
class Logger;
class ModelStore;
class TermManager;

namespace opt {

class OptContext {
 public:
  virtual ~OptContext();

  // The instance's own configuration record: engines read and write it.
  virtual Configuration* opt_config() = 0;
  virtual DpllSolver* opt_dpll() = 0;
  virtual TermManager* opt_term_manager() = 0;
  virtual Logger* opt_logger() = 0;
  // With `fresh` the current model is dropped first and a new one built from
  // the current assignment; the store comes with one reference for the caller.
  virtual ModelStore* build_model_store(bool fresh) = 0;
};

}  // namespace opt
}  // namespace zelk
