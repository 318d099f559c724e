#include "planner/languages/pddl21.hpp"

#include <algorithm>
#include <ostream>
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

template <typename Object>
std::shared_ptr<Object> pddl_lock(const std::weak_ptr<Object>& w) {
  std::shared_ptr<Object> s = w.lock();
  if (s == nullptr) throw InternalError("Trying to lock an expired weak_ptr!");
  return s;
}

bool pddl_is_boolean(Node* n, bool value) {
  return kind_of(n) == (value ? ExpressionKind::TRUE_CONSTANT : ExpressionKind::FALSE_CONSTANT);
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
        if (!pddl_is_boolean(n->children[1], true)) return false;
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
  PddlExpressionWriter(std::ostream& out, bool* rounded) : out_(out), rounded_(rounded) {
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
          pending_.push_back({x.node->children[1], false});
          pending_.push_back({x.node->children[0], true});
        } else {
          for (std::uint64_t i = x.node->num_children; i-- > 0;)
            pending_.push_back({x.node->children[i], false});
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

  // An equality, equivalence or assignment with the value true is its left
  // side alone, with false its negation.
  void equality(Node* e) {
    Node* right = e->children[1];
    if (pddl_is_boolean(right, true)) {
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
    out_ << "(" << pddl_lock(p->fluent)->name();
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
      case ExpressionKind::PARAMETER_REFERENCE:
        out_ << "?"
             << pddl_lock(static_cast<const model::ParameterPayload*>(e->payload)->parameter)
                    ->name();
        return;
      case ExpressionKind::INSTANCE_REFERENCE:
        out_ << pddl_lock(static_cast<const model::InstancePayload*>(e->payload)->instance)->name();
        return;
      default: throw InternalError("Unknown Node type Encountered in Pddl Expression Printing");
    }
  }

  void number(const rational& value) {
    if (write_pddl_number(out_, value) && rounded_ != nullptr) *rounded_ = true;
  }

  std::ostream& out_;
  bool* rounded_;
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
  PddlExpressionWriter(out, e.rounded).write(e.node);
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
  for (const auto& [name, fluent] : problem_->get_fluents()) {
    pddl_check_name("fluent", name);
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
  for (const auto& [name, instance] : problem_->get_instances()) pddl_check_name("instance", name);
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
  std::vector<Node*> conditions;
  std::vector<Node*> effects;
  for (const auto& [name, action] : problem_->get_actions()) {
    out << "\n" << indent{1, 4} << "(:durative-action " << name << "\n";
    out << indent{2, 4} << ":parameters (";
    bool first = true;
    for (const auto& p : action->parameters()) {
      if (!first) out << " ";
      first = false;
      out << "?" << p->name() << " - " << p->type()->reference_name();
    }
    out << ")";
    conditions.clear();
    effects.clear();
    bool has_duration = false;
    for (Node* e : action->get_expressions()) {
      if (pddl_is_duration_constraint(ef, e)) {
        has_duration = true;
        out << "\n" << indent{2, 4} << ":duration ";
        // The reader's equality is written like the assignment.
        out << "(= ?duration " << print_pddl_expression(e->children[1], &rounded_) << ")";
      } else if (ef.is_temporal_expression(e)) {
        (ef.is_assign(e->children[1]) ? effects : conditions).push_back(e);
      } else {
        pddl_throw_forbidden_expression(e);
      }
    }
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
      for (Node* e : *list) out << indent{3, 4} << print_pddl_expression(e, &rounded_);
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
  for (Node* e : problem_->get_expressions()) {
    if (!ef.is_temporal_expression(e)) pddl_throw_forbidden_expression(e);
    (ef.is_assign(e->children[1]) ? facts : goals).push_back(e);
  }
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
