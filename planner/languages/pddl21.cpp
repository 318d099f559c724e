#include "planner/languages/pddl21.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/pddl_grammar_support.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/written_names.hpp"
#include "planner/model/written_size.hpp"

namespace ruvex {

namespace {

using model::ExpressionKind;
using model::kind_of;

// One chunk of pending output of the expression printer: a node to write, or
// (node null) a fixed text.
struct PddlChunk {
  Node* node;
  const char* text;
};


// Refuses an expression the writer has no PDDL text for, saying what it is.
[[noreturn]] void pddl_throw_unwritable(Node* e) {
  static constexpr const char* kKinds[] = {
#define RUVEX_PDDL_KIND_NAME(kind, code, walk) #kind,
      RUVEX_EXPRESSION_KINDS(RUVEX_PDDL_KIND_NAME)
#undef RUVEX_PDDL_KIND_NAME
  };
  InvalidParameterError error("The problem cannot be written as PDDL: ");
  if (kind_of(e) == ExpressionKind::CONSTANT_REFERENCE) {
    auto* p = static_cast<const model::ConstantPayload*>(e->payload);
    error << "the expression '" << print_expression(e) << "' reads the constant "
          << model::quoted_name(model::referenced_object(p->constant, "constant")->name())
          << ", and PDDL has no constants (only objects, fluents and numbers)";
    throw error;
  }
  std::string kind = kKinds[static_cast<int>(kind_of(e))];
  for (char& c : kind)
    c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  error << "the writer has no PDDL text for the " << kind << " expression '"
        << print_expression(e) << "'";
  throw error;
}

bool pddl_is_boolean(Node* n, bool value) {
  return kind_of(n) == (value ? ExpressionKind::TRUE_CONSTANT : ExpressionKind::FALSE_CONSTANT);
}

// Whether the node is written as "true": the constant, or an equality or
// equivalence with such a right side, which is written as its left side.
bool pddl_writes_true(Node* n) {
  for (;;) {
    switch (kind_of(n)) {
      case ExpressionKind::TRUE_CONSTANT: return true;
      case ExpressionKind::EQUALS:
      case ExpressionKind::IFF:
        if (!pddl_writes_true(n->children[1])) return false;
        n = n->children[0];
        break;
      default: return false;
    }
  }
}

// The node whose text an equality or equivalence with true writes: its left
// side, so that a chain sees through it as the reader of the text will.
Node* pddl_unwrapped(Node* n) {
  while ((kind_of(n) == ExpressionKind::EQUALS || kind_of(n) == ExpressionKind::IFF) &&
         pddl_writes_true(n->children[1]))
    n = n->children[0];
  return n;
}

// Whether the node's text starts with a letter, so that it would run into a
// word written right before it: a constant, an anchor, an object, or an
// equality with true, which is written as its left side alone.
bool pddl_starts_with_word(Node* n) {
  for (;;) {
    switch (kind_of(n)) {
      case ExpressionKind::TRUE_CONSTANT:
      case ExpressionKind::FALSE_CONSTANT:
      case ExpressionKind::START_ANCHOR:
      case ExpressionKind::END_ANCHOR:
      case ExpressionKind::INSTANCE_REFERENCE: return true;
      case ExpressionKind::EQUALS:
      case ExpressionKind::IFF:
      case ExpressionKind::ASSIGN:
        if (!pddl_writes_true(n->children[1])) return false;
        n = n->children[0];
        break;
      default: return false;
    }
  }
}

// The digits of `digits` (a non-negative integer's text) with a decimal point
// `places` digits from the right, without trailing zeros after the point:
// "0.25", "12", never ".5" or "5.", the forms a PDDL number takes.
std::string pddl_decimal_text(const std::string& digits, std::uint64_t places) {
  if (places == 0) return digits;
  std::string padded(digits.size() <= places ? places + 1 - digits.size() : 0, '0');
  padded += digits;
  const std::size_t point = padded.size() - places;
  std::string text = padded.substr(0, point);
  std::string fraction = padded.substr(point);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

// The largest k with d divisible by f^k; d becomes d / f^k.
std::uint64_t pddl_strip_factor(integer& d, int f) {
  std::uint64_t k = 0;
  for (integer q = d / integer(f); q * integer(f) == d; q = d / integer(f)) {
    d = q;
    ++k;
  }
  return k;
}

// PDDL numbers are unsigned decimals: a value whose fraction terminates is
// written as one, any other as the division of its numerator by its
// denominator; both read back exactly, so false (nothing rounded) is
// returned. A negative value is written as a subtraction from 0, which every
// PDDL reader takes.
bool write_pddl_number(std::ostream& out, const rational& value) {
  const bool negative = value.sign() < 0;
  const rational magnitude = negative ? -value : value;
  if (negative) out << "(- 0 ";
  const integer n = magnitude.numerator();
  integer rest = magnitude.denominator();
  const std::uint64_t twos = pddl_strip_factor(rest, 2);
  const std::uint64_t fives = pddl_strip_factor(rest, 5);
  const bool rounded = false;
  if (rest == integer(1)) {
    // n / (2^a 5^b) = n 2^(k-a) 5^(k-b) / 10^k exactly, k = max(a, b).
    const std::uint64_t places = std::max(twos, fives);
    const integer scaled = n * integer(10).pow(places) / magnitude.denominator();
    out << pddl_decimal_text(scaled.str(), places);
  } else {
    // A fraction without a finite decimal form is written as the division
    // the reader takes back exactly: 1/3 as (/ 1 3).
    out << "(/ " << n.str() << " " << magnitude.denominator().str() << ")";
  }
  if (negative) out << ")";
  return rounded;
}

// The writer of one expression. Chunks are pushed in reverse order of output,
// so the top of the stack is always the next thing to write. `rounded`, when
// given, is set once a number is written rounded.
class PddlExpressionWriter {
 public:
  PddlExpressionWriter(std::ostream& out, bool* rounded, const WrittenParameterNames* names)
      : out_(out), rounded_(rounded), parameter_names_(names) {
    stack_.reserve(32);
  }

  void write(Node* root) {
    stack_.push_back({root, nullptr});
    while (!stack_.empty()) {
      PddlChunk chunk = stack_.back();
      stack_.pop_back();
      if (chunk.node == nullptr) {
        out_ << chunk.text;
      } else {
        write_node(chunk.node);
      }
    }
  }

 private:
  // One operand of a list, negated when it stands for the antecedent of an
  // implication.
  struct Operand {
    Node* node;
    bool negated;
  };

  void text(const char* t) { stack_.push_back({nullptr, t}); }
  void node(Node* n) { stack_.push_back({n, nullptr}); }

  // "(" op, the first operand right after it, each further one after a line
  // break, ")". The operands of a chain of the operator nested in any way
  // are one list, as the reader reads them (a chain of thousands nested
  // one list inside the next would go deeper than the reader reads). A
  // first operand written as a word (true, an object) gets a blank before
  // it: "(andtrue" would read as one name.
  //
  // The reader has no implication: a implies b is written as the
  // disjunction it equals, (or (not a) b), and joins a chain of "or" as its
  // two operands, so the text read back, a disjunction, writes the same text.
  void nary(Node* e, const char* op, ExpressionKind kind) {
    out_ << "(" << op;
    text(")");
    auto joins = [kind](Node* x) {
      return (kind_of(x) == kind && x->num_children >= 2) ||
             (kind == ExpressionKind::OR && kind_of(x) == ExpressionKind::IMPLY);
    };
    operands_.clear();
    if (joins(e)) {
      pending_.assign(1, {e, false});
      while (!pending_.empty()) {
        const Operand x = pending_.back();
        pending_.pop_back();
        if (x.negated || !joins(x.node)) {
          operands_.push_back(x);
        } else if (kind_of(x.node) == ExpressionKind::IMPLY) {
          pending_.push_back({pddl_unwrapped(x.node->children[1]), false});
          pending_.push_back({x.node->children[0], true});
        } else {
          for (std::uint64_t i = x.node->num_children; i-- > 0;)
            pending_.push_back({pddl_unwrapped(x.node->children[i]), false});
        }
      }
    } else {
      for (Node* c : *e) operands_.push_back({c, false});
    }
    for (std::size_t i = operands_.size(); i-- > 1;) {
      operand(operands_[i]);
      text("\n");
    }
    if (operands_.empty()) return;
    operand(operands_[0]);
    if (!operands_[0].negated && pddl_starts_with_word(operands_[0].node)) text(" ");
  }

  // Writes the operand, negated when it is the antecedent of an implication.
  void operand(const Operand& o) {
    if (!o.negated) return node(o.node);
    text(")");
    node(o.node);
    text("(not ");
  }

  void binary(Node* e, const char* op) {
    out_ << "(" << op << " ";
    text(")");
    node(e->children[1]);
    text(" ");
    node(e->children[0]);
  }

  // An equality, equivalence or assignment with the value true (or what is
  // written as true) is its left side alone, with false its negation.
  void equality(Node* e) {
    Node* right = e->children[1];
    if (pddl_writes_true(right)) {
      node(e->children[0]);
    } else if (pddl_is_boolean(right, false)) {
      out_ << "(not ";
      text(")");
      node(e->children[0]);
    } else {
      binary(e, "=");
    }
  }

  void interval(Node* e) {
    if (e->num_children == 1) {
      out_ << "at ";
      node(e->children[0]);
      return;
    }
    if (e->num_children == 2 && kind_of(e->children[0]) == ExpressionKind::START_ANCHOR &&
        kind_of(e->children[1]) == ExpressionKind::END_ANCHOR) {
      out_ << "over all";
      return;
    }
    throw InternalError("Intervals with arity greater than 1 must have START and END as bounds!");
  }

  // "(at bound X)"
  void at_bound(Node* bound, Node* x) {
    text(")");
    node(x);
    text(" ");
    node(bound);
    text("(at ");
  }

  // "(I X)"
  void qualified(Node* i, Node* x) {
    text(")");
    node(x);
    text(" ");
    node(i);
    text("(");
  }

  void temporal(Node* e) {
    Node* i = e->children[0];
    Node* x = e->children[1];
    if (kind_of(x) == ExpressionKind::ASSIGN) {
      if (i->num_children != 1)
        throw InternalError("Temporal expression of an effect must has only point interval!");
      out_ << "(";
      text("\n");
      text(")");
      node(x);
      text(" ");
      node(i);
      return;
    }
    bool lower = false;
    bool upper = false;
    if (kind_of(i) == ExpressionKind::INTERVAL) {
      auto* p = static_cast<const model::IntervalPayload*>(i->payload);
      lower = p->lower_included;
      upper = p->upper_included;
    }
    out_ << "(";
    text("\n");
    text(")");
    static constexpr const char* kBreak = "\n                ";
    if (i->num_children == 1 || (i->num_children == 2 && !lower && !upper)) {
      node(x);
      text(" ");
      node(i);
    } else if (i->num_children == 2 && lower && upper) {
      at_bound(i->children[1], x);
      text(kBreak);
      qualified(i, x);
      text(kBreak);
      at_bound(i->children[0], x);
      text("and ");
    } else if (i->num_children == 2 && lower) {
      qualified(i, x);
      text(kBreak);
      at_bound(i->children[0], x);
      text("and ");
    } else if (i->num_children == 2) {
      at_bound(i->children[1], x);
      text(kBreak);
      qualified(i, x);
      text("and ");
    } else {
      throw InternalError("Intermediate effects are forbidden!");
    }
  }

  void fluent_reference(Node* e) {
    auto* p = static_cast<const model::FluentPayload*>(e->payload);
    out_ << "(" << model::referenced_object(p->fluent, "fluent")->name();
    text(")");
    for (std::uint64_t k = e->num_children; k-- > 0;) {
      node(e->children[k]);
      text(" ");
    }
  }

  void write_node(Node* e) {
    switch (kind_of(e)) {
      case ExpressionKind::AND: return nary(e, "and", ExpressionKind::AND);
      case ExpressionKind::OR:
      case ExpressionKind::IMPLY: return nary(e, "or", ExpressionKind::OR);
      case ExpressionKind::NOT:
        out_ << "(not ";
        text(")");
        return node(e->children[0]);
      case ExpressionKind::EQUALS:
      case ExpressionKind::IFF:
      case ExpressionKind::ASSIGN: return equality(e);
      case ExpressionKind::LT: return binary(e, "<");
      case ExpressionKind::LE: return binary(e, "<=");
      case ExpressionKind::GT: return binary(e, ">");
      case ExpressionKind::GE: return binary(e, ">=");
      case ExpressionKind::TIMES: return nary(e, "*", ExpressionKind::TIMES);
      case ExpressionKind::PLUS: return nary(e, "+", ExpressionKind::PLUS);
      case ExpressionKind::DIV: return binary(e, "/");
      case ExpressionKind::MINUS: return binary(e, "-");
      case ExpressionKind::INTERVAL: return interval(e);
      case ExpressionKind::TEMPORAL_EXPRESSION: return temporal(e);
      case ExpressionKind::START_ANCHOR: out_ << "start"; return;
      case ExpressionKind::END_ANCHOR: out_ << "end"; return;
      case ExpressionKind::DURATION_ANCHOR: out_ << "?duration"; return;
      case ExpressionKind::TRUE_CONSTANT: out_ << "true"; return;
      case ExpressionKind::FALSE_CONSTANT: out_ << "false"; return;
      case ExpressionKind::RATIONAL_CONSTANT:
        return number(static_cast<const model::RationalPayload*>(e->payload)->value);
      case ExpressionKind::INTEGER_CONSTANT:
        return number(rational(static_cast<const model::IntegerPayload*>(e->payload)->value));
      case ExpressionKind::FLUENT_REFERENCE: return fluent_reference(e);
      case ExpressionKind::PARAMETER_REFERENCE: {
        const auto parameter =
            model::referenced_object(
                static_cast<const model::ParameterPayload*>(e->payload)->parameter, "parameter");
        out_ << "?";
        if (parameter_names_ != nullptr) {
          const auto it = parameter_names_->find(parameter.get());
          if (it != parameter_names_->end()) {
            out_ << it->second;
            return;
          }
        }
        out_ << parameter->name();
        return;
      }
      case ExpressionKind::INSTANCE_REFERENCE:
        out_ << model::referenced_object(
                    static_cast<const model::InstancePayload*>(e->payload)->instance, "instance")->name();
        return;
      default: pddl_throw_unwritable(e);
    }
  }

  void number(const rational& value) {
    if (write_pddl_number(out_, value) && rounded_ != nullptr) *rounded_ = true;
  }

  std::ostream& out_;
  bool* rounded_;
  const WrittenParameterNames* parameter_names_;
  std::vector<PddlChunk> stack_;
  std::vector<Operand> operands_;  // of the chain being written
  std::vector<Operand> pending_;   // nodes of that chain still to take apart
};

// Whether the expression fixes the action's duration to a constant: the
// assignment, or the untimed equality the PDDL reader makes of
// (= ?duration c), so that a problem read from PDDL can be written back. A
// negative constant is written as a subtraction from 0, and read back as
// one: that subtraction is a constant too.
bool pddl_is_duration_constraint(const model::ExpressionFactory& ef, Node* e) {
  if (!ef.is_assign(e) && !ef.is_equals(e)) return false;
  // Arithmetic over constants counts too: the reader's (/ 1 3), which is
  // written back as it was read.
  std::vector<Node*> pending{e->children[1]};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (ef.is_integer_constant(n) || ef.is_rational_constant(n)) continue;
    const bool arithmetic = ef.is_plus(n) || ef.is_minus(n) || ef.is_times(n) || ef.is_div(n);
    if (!arithmetic || n->num_children == 0) return false;
    pending.insert(pending.end(), n->begin(), n->end());
  }
  return ef.is_duration_anchor(e->children[0]);
}

[[noreturn]] void pddl_throw_forbidden_expression(Node* e) {
  throw InternalError("Found a forbidden expression' ") << print_expression(e) << "'";
}

// Refuses the first of the expressions PDDL 2.1 has no form for (if any) by
// its text: the writer's transformations make their nodes anew on each call,
// so the order of the sets would name another one on the next call.
void pddl_refuse_forbidden_expressions(const std::vector<Node*>& forbidden) {
  if (forbidden.empty()) return;
  Node* first = nullptr;
  std::string first_text;
  for (Node* e : forbidden) {
    std::ostringstream written;
    written << print_expression(e);
    std::string text = written.str();
    if (first == nullptr || text < first_text) {
      first = e;
      first_text = std::move(text);
    }
  }
  pddl_throw_forbidden_expression(first);
}

// What PDDL 2.1 cannot express: object structure, conditions and effects
// inside an action (durative actions know only start, end and over all) and
// sets (the set compiler needs ground actions).
constexpr model::TransformationStep kPddlSteps[] = {
    model::steps::kFlatten,
    model::steps::kIntermediateEffects,
    {&model::steps::has_sets_and_lifted_actions, &model::steps::action_grounder, nullptr},
    model::steps::kSets};

void pddl_check_name(const char* what, const std::string& name) {
  const std::string fault = pddl_name_fault(name);
  if (fault.empty()) return;
  throw InvalidParameterError("The problem cannot be written as PDDL: the ")
      << what << " " << model::quoted_name(name)
      << " has a name the PDDL reader does not read back: " << fault;
}

// Words the reader takes, right after "(", for constructs it does not read
// (and refuses), so a fluent, whose name is written there, cannot carry them.
constexpr std::string_view kPddlRefusedConstructs[] = {
    "when", "imply", "increase", "decrease", "assign", "scale_up", "scale_down", "forall", "exists"};

void pddl_check_fluent_name(const std::string& name) {
  pddl_check_name("fluent", name);
  for (std::string_view word : kPddlRefusedConstructs) {
    if (name == word)
      throw InvalidParameterError("The problem cannot be written as PDDL: the fluent ")
          << model::quoted_name(name)
          << " has a name the PDDL reader does not read back: the reader takes '(" << name
          << "' for a construct it does not read";
  }
}

// The reader names an action "action_" and the action's name: a fluent, type
// or instance of that name would clash with it.
void pddl_check_not_an_action_name(const char* what, const std::string& name,
                                   const model::TypeScope::ActionMap& actions) {
  static constexpr std::string_view kPrefix = "action_";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return;
  const std::string action = name.substr(kPrefix.size());
  if (actions.count(action) == 0) return;
  throw InvalidParameterError("The problem cannot be written as PDDL: the ")
      << what << " " << model::quoted_name(name)
      << " has the name the PDDL reader gives the action " << model::quoted_name(action)
      << " ('action_' and its name)";
}

// The reader names a parameter ?x "_param_x", and reads a name in an
// action's body as the action's parameter before anything else: where an
// object, fluent, type or action is named "_param_" and a parameter's name
// (or two parameters have one name), the parameter is written as its name,
// "_" and the first number that makes a name clashing with nothing. A
// parameter's name means nothing outside its action, so the action reads
// back the same; plans name actions and objects only.
WrittenParameterNames pddl_written_parameter_names(const model::ActionImpl& action,
                                                   const std::set<std::string>& read_names) {
  static const std::string kPrefix = "_param_";
  WrittenParameterNames renamed;
  std::set<std::string> own;
  for (const auto& p : action.parameters()) own.insert(p->name());
  std::set<std::string> written;
  auto clashes = [&](const std::string& name) {
    return read_names.count(kPrefix + name) != 0 || written.count(name) != 0;
  };
  for (const auto& p : action.parameters()) {
    std::string name = p->name();
    if (clashes(name)) {
      for (unsigned long k = 1;; ++k) {
        std::string candidate = p->name() + "_" + std::to_string(k);
        if (!clashes(candidate) && own.count(candidate) == 0) {
          name = std::move(candidate);
          break;
        }
      }
      renamed.emplace(p.get(), name);
    }
    written.insert(name);
  }
  return renamed;
}

// A PDDL parameter ranges over the objects of a declared type: one of a
// boolean or number type would be written with a type name the reader does
// not know ("?n - integer [0, 3]").
void pddl_check_parameters(const char* owner_kind, const std::string& owner,
                           const std::vector<std::shared_ptr<model::ParameterImpl>>& parameters) {
  for (const auto& p : parameters) {
    pddl_check_name("parameter", p->name());
    const auto type = p->type();
    if (!type->is_user_defined())
      throw InvalidParameterError("The problem cannot be written as PDDL: the parameter ")
          << model::quoted_name(p->name()) << " of the " << owner_kind << " "
          << model::quoted_name(owner) << " is of type " << type->reference_name()
          << ", and a PDDL parameter stands for an object of a declared type";
  }
}

}  // namespace

const std::vector<std::string_view>& pddl_keywords() {
  // The PDDL scanner's words that a name could be spelled like; a test holds
  // the two lists together.
  static const std::vector<std::string_view> words = {
      "define", "domain", "problem", "either", "minimize", "and", "or", "not", "true", "false"};
  return words;
}

std::string pddl_name_fault(std::string_view name) {
  if (!model::is_identifier(name))
    return "PDDL names are written as a letter or '_' followed by letters, digits and '_' (the "
           "reader reads '-' as '_')";
  const auto& words = pddl_keywords();
  if (std::find(words.begin(), words.end(), name) != words.end()) return "it is a keyword of PDDL";
  return "";
}

std::ostream& operator<<(std::ostream& out, const print_pddl_expression& e) {
  PddlExpressionWriter(out, e.rounded, e.parameter_names).write(e.node);
  return out;
}

std::ostream& operator<<(std::ostream& out, const indent& i) {
  static constexpr char kBlanks[] = "                                ";
  constexpr std::uint64_t kChunk = sizeof(kBlanks) - 1;
  for (std::uint64_t left = std::uint64_t{i.levels} * i.width; left > 0;) {
    std::uint64_t n = left < kChunk ? left : kChunk;
    out.write(kBlanks, static_cast<std::streamsize>(n));
    left -= n;
  }
  return out;
}

PddlPrinter::PddlPrinter(std::shared_ptr<model::ProblemInstanceImpl> problem,
                         std::string domain_name, std::string problem_name)
    : env_(problem->environment()),
      problem_(std::move(problem)),
      domain_name_(std::move(domain_name)),
      problem_name_(std::move(problem_name)),
      contains_walker_(env_, ExpressionKind::CONTAINS),
      unresolved_walker_(env_, ExpressionKind::UNRESOLVED_SYMBOL),
      in_assign_walker_(env_, ExpressionKind::IN_ASSIGN),
      scoping_walker_(env_, ExpressionKind::DOT) {
  // The set compiler takes problems whose universal quantifiers are compiled
  // away (it has no message of its own for one), and PDDL 2.1 has no form
  // for them: such a problem is refused by its quantifier.
  if (model::steps::has_sets(*problem_) && model::steps::has_forall(*problem_))
    throw InvalidParameterError(
        "The problem cannot be written as PDDL: it has sets and a universal quantifier "
        "(forall), which PDDL 2.1 has no form for");
  // Only the result is kept: nothing is mapped back through the writer.
  model::TransformationChain chain(problem_);
  chain.apply(kPddlSteps, model::steps::kSearchRefusals);
  problem_ = chain.problem();
}

PddlPrinter::~PddlPrinter() = default;

void PddlPrinter::print_domain(std::ostream& out) {
  print_noting_rounding(out, &PddlPrinter::write_domain);
}

void PddlPrinter::print_problem(std::ostream& out) {
  print_noting_rounding(out, &PddlPrinter::write_problem);
}

void PddlPrinter::print_noting_rounding(std::ostream& out, void (PddlPrinter::*write)(std::ostream&)) {
  // The note has to come first, and whether it is needed is known only at
  // the end: the text is collected, then written after it.
  std::ostringstream text;
  rounded_ = false;
  try {
    (this->*write)(text);
  } catch (...) {
    out << text.str();
    throw;
  }
  const std::string written = text.str();
  if (const int depth = model::deepest_nesting(written, '(', ')'); depth > kPddlMaxNesting) {
    throw InvalidParameterError("The problem cannot be written as PDDL: its ")
        << (write == &PddlPrinter::write_domain ? "domain" : "problem") << " nests parentheses "
        << depth << " deep, and the PDDL reader reads at most " << kPddlMaxNesting;
  }
  if (rounded_) out << kRoundingNote << "\n";
  out << written;
}

void PddlPrinter::check_domain_names() const {
  for (const auto& [name, type] : problem_->get_user_types()) {
    pddl_check_name("user type", name);
    // A PDDL type has one parent: the reader takes the first a text gives a
    // type and refuses an either list, so a type of several bases would read
    // back as another hierarchy.
    if (type->base_types().size() > 1) {
      InvalidParameterError error("The problem cannot be written as PDDL: the user type ");
      error << model::quoted_name(name) << " has several base types (";
      const char* separator = "";
      for (const auto& base : type->base_types()) {
        error << separator << model::quoted_name(base->reference_name());
        separator = ", ";
      }
      throw error << "), and a PDDL type has one parent";
    }
  }
  for (const auto& [name, type] : problem_->get_user_types())
    pddl_check_not_an_action_name("user type", name, problem_->get_actions());
  for (const auto& [name, fluent] : problem_->get_fluents()) {
    pddl_check_fluent_name(name);
    pddl_check_not_an_action_name("fluent", name, problem_->get_actions());
    pddl_check_parameters("fluent", name, fluent->parameters());
  }
  for (const auto& [name, action] : problem_->get_actions()) {
    pddl_check_name("action", name);
    pddl_check_parameters("action", name, action->parameters());
  }
}

void PddlPrinter::check_written_size(const char* part, const std::vector<Node*>& roots) const {
  model::WrittenSizeWalker size(env_, true);
  for (Node* e : roots) {
    if (!size.add(e))
      throw InvalidParameterError("The problem cannot be written as PDDL: its ")
          << part << " would hold more than " << model::kMaxWrittenNodes
          << " expression nodes (an expression used in several places is written out at each)";
  }
}

void PddlPrinter::check_problem_names() const {
  for (const auto& [name, instance] : problem_->get_instances()) {
    pddl_check_name("instance", name);
    pddl_check_not_an_action_name("instance", name, problem_->get_actions());
  }
}

void PddlPrinter::check_forbidden_kinds(Node* expression) const {
  if (contains_walker_(expression) || unresolved_walker_(expression) ||
      in_assign_walker_(expression) || scoping_walker_(expression))
    throw InternalError("The problem contains an expression operator kind that is forbidden!");
}

void PddlPrinter::write_domain(std::ostream& out) {
  const model::ExpressionFactory& ef = env_.expression_factory;
  std::vector<Node*> written;
  for (const auto& [name, action] : problem_->get_actions()) {
    for (Node* e : action->get_expressions()) {
      check_forbidden_kinds(e);
      written.push_back(e);
    }
  }
  check_domain_names();
  check_written_size("domain", written);

  out << "(define (domain " << domain_name_ << ")\n";
  out << indent{1, 4}
      << "(:requirements :equality :strips :typing :durative-actions :negative-preconditions)\n";
  if (!problem_->get_user_types().empty()) {
    out << indent{1, 4} << "(:types";
    // Each type with its parent, so the hierarchy reads back;
    // the types without one come last, where no "- parent" follows them.
    for (bool with_base : {true, false}) {
      for (const auto& [name, type] : problem_->get_user_types()) {
        const auto& bases = type->base_types();
        if (bases.empty() == with_base) continue;
        out << " " << type->reference_name();
        if (bases.size() == 1) out << " - " << (*bases.begin())->reference_name();
      }
    }
    out << ")\n";
  }
  // Predicates take the boolean fluents, functions the rational ones.
  for (bool boolean : {true, false}) {
    out << indent{1, 4} << (boolean ? "(:predicates" : "(:functions");
    for (const auto& [name, fluent] : problem_->get_fluents()) {
      auto type = fluent->type();
      // PDDL 2.1 has predicates and numeric functions only: a fluent of any
      // other type is the caller's problem to compile away, not a fault here.
      if (!type->is_boolean() && !type->is_rational())
        throw InvalidParameterError("The type of a fluent has to be boolean or rational only! ")
            << "Fluent '" << name << "' is of type " << type->reference_name();
      if (type->is_boolean() != boolean) continue;
      out << "\n" << indent{2, 4} << "(" << name;
      for (const auto& p : fluent->parameters())
        out << " ?" << p->name() << " - " << p->type()->reference_name();
      out << ")";
    }
    out << ")\n";
  }
  // Every name as the reader names it.
  std::set<std::string> read_names;
  for (const auto& [name, fluent] : problem_->get_fluents()) read_names.insert(name);
  for (const auto& [name, type] : problem_->get_user_types()) read_names.insert(name);
  for (const auto& [name, instance] : problem_->get_instances()) read_names.insert(name);
  for (const auto& [name, action] : problem_->get_actions()) read_names.insert("action_" + name);
  std::vector<Node*> conditions;
  std::vector<Node*> effects;
  for (const auto& [name, action] : problem_->get_actions()) {
    const WrittenParameterNames names = pddl_written_parameter_names(*action, read_names);
    out << "\n" << indent{1, 4} << "(:durative-action " << name << "\n";
    out << indent{2, 4} << ":parameters (";
    bool first = true;
    for (const auto& p : action->parameters()) {
      if (!first) out << " ";
      first = false;
      const auto renamed = names.find(p.get());
      out << "?" << (renamed == names.end() ? p->name() : renamed->second) << " - "
          << p->type()->reference_name();
    }
    out << ")";
    conditions.clear();
    effects.clear();
    bool has_duration = false;
    std::vector<Node*> forbidden;
    for (Node* e : action->get_expressions()) {
      if (pddl_is_duration_constraint(ef, e)) {
        has_duration = true;
        out << "\n" << indent{2, 4} << ":duration ";
        // The reader's equality is written like the assignment.
        out << "(= ?duration " << print_pddl_expression(e->children[1], &rounded_, &names)
            << ")";
      } else if (ef.is_temporal_expression(e)) {
        (ef.is_assign(e->children[1]) ? effects : conditions).push_back(e);
      } else {
        forbidden.push_back(e);
      }
    }
    pddl_refuse_forbidden_expressions(forbidden);
    // An action without a duration (instantaneous, as ANML writes one) has no
    // PDDL 2.1 form: a durative action without ":duration" is read by no
    // PDDL reader, this system's included.
    if (!has_duration)
      throw InvalidParameterError("The action '")
          << name << "' has no duration: a PDDL 2.1 durative action needs one, so the problem "
          << "cannot be written as PDDL";
    // Both parts are written even when empty: a PDDL reader requires them.
    for (auto [block, list] :
         {std::pair{":condition", &conditions}, std::pair{":effect", &effects}}) {
      out << "\n" << indent{2, 4} << block << " (and\n";
      for (Node* e : *list) out << indent{3, 4} << print_pddl_expression(e, &rounded_, &names);
      out << indent{2, 4} << ")";
    }
    out << "\n" << indent{1, 4} << ")\n";
  }
  out << ")\n";
}

void PddlPrinter::write_problem(std::ostream& out) {
  const model::ExpressionFactory& ef = env_.expression_factory;
  for (Node* e : problem_->get_expressions()) check_forbidden_kinds(e);
  check_problem_names();
  check_written_size("problem", {problem_->get_expressions().begin(),
                                 problem_->get_expressions().end()});

  out << "(define (problem " << problem_name_ << ")\n";
  out << indent{1, 4} << "(:domain " << domain_name_ << ")\n";
  if (!problem_->get_instances().empty()) {
    out << indent{1, 4} << "(:objects";
    for (const auto& [name, instance] : problem_->get_instances())
      out << "\n" << indent{2, 4} << name << " - " << instance->type()->reference_name();
    out << ")\n";
  }
  std::vector<Node*> facts;
  std::vector<Node*> goals;
  std::vector<Node*> forbidden;
  for (Node* e : problem_->get_expressions()) {
    if (!ef.is_temporal_expression(e))
      forbidden.push_back(e);
    else
      (ef.is_assign(e->children[1]) ? facts : goals).push_back(e);
  }
  pddl_refuse_forbidden_expressions(forbidden);
  if (!facts.empty()) {
    out << "\n" << indent{1, 4} << "(:init";
    for (Node* e : facts) {
      Node* interval = e->children[0];
      Node* assignment = e->children[1];
      if (!ef.is_point_interval(interval) ||
          !(ef.is_start_anchor(interval->children[0]) || ef.is_zero(interval->children[0])))
        throw InternalError("Not-start assigns are forbidden!");
      if (ef.is_kind(assignment->children[1], ExpressionKind::FALSE_CONSTANT)) continue;
      out << "\n" << indent{2, 4} << print_pddl_expression(assignment, &rounded_);
    }
    out << "\n" << indent{1, 4} << ")\n";
  }
  if (!goals.empty()) {
    out << "\n" << indent{1, 4} << "(:goal\n" << indent{2, 4} << "(and";
    for (Node* e : goals) {
      Node* interval = e->children[0];
      if (!ef.is_point_interval(interval) || !ef.is_end_anchor(interval->children[0]))
        throw InternalError("Not-end goals are forbidden!");
      out << "\n" << indent{3, 4} << print_pddl_expression(e->children[1], &rounded_);
    }
    out << ")\n" << indent{1, 4} << ")\n";
  }
  out << ")\n";
}

}  // namespace ruvex
