// Standalone and list printing: one term as a self-contained expression
// (print_atom, also behind the term adaptors of log lines and messages), a
// list of annotated terms as a script (print_terms), and the API tracer's
// assertions (apitracer_print_term).
#include <algorithm>
#include <memory>
#include <ostream>

#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

namespace {

// Arithmetic operators of these tags are bound only from their fourth
// occurrence: repeating a short sum is cheaper to read than a binding.
bool binds_late(SymbolTag::tag tag) {
  return (tag >= SymbolTag::PLUS && tag <= SymbolTag::FLOOR) ||
         (tag >= SymbolTag::BV_NEG && tag <= SymbolTag::BV_SEXT) ||
         (tag >= SymbolTag::FP_NEG && tag <= SymbolTag::FP_AS_IEEEBV);
}

}  // namespace

// The state of one print_atom call.
struct SmtLibTermPrinter::AtomState {
  // Labels of the terms chosen for a binding and not yet bound inside a
  // quantifier.
  TextMap labels;
  // The open candidates (with bound variables free in them) by variable, in
  // ascending term identifier.
  hsh::HashMap<const Symbol*, std::vector<const Term_*>> open_by_variable;
  // Variables of the quantifiers being written, innermost last.
  std::vector<const Symbol*> scope;
  // Bodies are written apart, then put after their quantifier's bindings.
  std::vector<std::unique_ptr<PrintOut>> buffers;
  std::vector<const Term_*> bound;
};

void SmtLibTermPrinter::print_atom(std::ostream& out, const Term_* t, bool use_labels) {
  PrintOut o(&out);
  print_atom(o, t, use_labels);
}

void SmtLibTermPrinter::print_atom(PrintOut& out, const Term_* root, bool use_labels) {
  struct Restore {
    SmtLibTermPrinter* p;
    bool saved;
    ~Restore() {
      p->newlines = saved;
      p->single_term = false;
      p->in_atom = false;
      p->open_lets = 0;
    }
  } restore{this, newlines};
  single_term = true;
  newlines = false;
  in_atom = true;
  open_lets = 0;
  AtomState st;
  if (use_labels && root->get_arity() > 0) {
    // Occurrences as an argument, one per position of every distinct parent;
    // the walk also finds the bound variables free in every subterm.
    hsh::HashMap<const Term_*, std::uint32_t> counts;
    // Variables bound by more than one quantifier: a term containing one
    // means different things under different binders and is never bound.
    hsh::HashMap<const Symbol*, std::uint32_t> binders;
    bool rebound = false;
    std::vector<const Term_*> candidates;
    struct Frame {
      const Term_* t;
      std::size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    counts.insert({root, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const Term_* t = f.t;
      if (f.next < t->get_arity()) {
        const Term_* c = t->get_child(f.next++);
        if (c->get_arity() == 0) {
          compute_free_variables(c);
          continue;
        }
        auto ins = counts.insert({c, 1});
        if (ins.second) {
          stack.push_back({c, 0});
        } else {
          std::uint32_t& n = ins.first->second;
          if (++n == 2) candidates.push_back(c);
        }
        continue;
      }
      compute_free_variables(t);
      if (symbol_info(t->get_symbol()).kind == 1) {
        if (++binders[t->get_child(0)->get_symbol()] > 1) rebound = true;
      }
      stack.pop_back();
    }
    std::size_t kept = 0;
    for (const Term_* c : candidates) {
      if (c == root) continue;
      if (counts.find(c)->second < 4 && binds_late(tm->get_tag(c->get_symbol()))) continue;
      if (rebound) {
        bool shadowed = false;
        for (const Symbol* v : free_variables(c)) {
          auto it = binders.find(v);
          if (it != binders.end() && it->second > 1) shadowed = true;
        }
        if (shadowed) continue;
      }
      candidates[kept++] = c;
    }
    candidates.resize(kept);
    std::sort(candidates.begin(), candidates.end(),
              [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
    std::string label;
    for (const Term_* c : candidates) {
      label.clear();
      get_define_label(c, label);
      st.labels.insert({c, label});
      const VarList& vars = free_variables(c);
      if (vars.empty()) {
        print_define_start(out, label, c);
        render_atom(c, out, st);
        print_define_end(out, c);
      } else {
        for (const Symbol* v : vars) st.open_by_variable[v].push_back(c);
      }
    }
  }
  render_atom(root, out, st);
  print_end(out);
}

// The term itself (not its label), its arguments by label where they have
// one; a quantifier writes, between its variable list and its body, the
// bindings of the labelled terms whose free variables it closes.
void SmtLibTermPrinter::render_atom(const Term_* root, PrintOut& base, AtomState& st) {
  enum State : std::uint8_t { START, ARGS, BODY_DONE, BINDING_DONE };
  struct Frame {
    const Term_* t;
    std::uint32_t next;
    State state;
    bool convert_open;   // "(to_real " written around the current argument
    std::uint32_t pos;   // quantifier: position in the variable's candidate list
    std::uint32_t done;  // quantifier: bindings written
    std::size_t bound_from;
    std::string body;
  };
  std::vector<Frame> stack;
  std::vector<PrintOut*> outs{&base};
  stack.push_back({root, 0, START, false, 0, 0, 0, {}});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Term_* t = f.t;
    const Symbol* sym = t->get_symbol();
    const std::size_t n = t->get_arity();
    PrintOut& out = *outs.back();
    if (f.state == START) {
      const SymbolInfo& info = symbol_info(sym);
      if (n == 0) {
        out << symbol_text(sym);
        stack.pop_back();
        continue;
      }
      out << '(' << symbol_text(sym);
      if (info.kind == 1) {
        const Term_* var = t->get_child(0);
        out << " ((" << symbol_text(var->get_symbol()) << ' '
            << sort_text(TermManager::sort_of(var)) << ")) ";
        st.scope.push_back(var->get_symbol());
        const std::size_t depth = outs.size();
        if (st.buffers.size() < depth) st.buffers.push_back(std::make_unique<PrintOut>(nullptr));
        PrintOut* body = st.buffers[depth - 1].get();
        body->clear();
        outs.push_back(body);
        f.state = BODY_DONE;
        // The body is written like an argument: by its label when it has one.
        const Term_* b = t->get_child(1);
        auto label = st.labels.empty() ? st.labels.end() : st.labels.find(b);
        if (label != st.labels.end()) {
          *body << label->second;
        } else {
          stack.push_back({b, 0, START, false, 0, 0, 0, {}});
        }
        continue;
      }
      if (info.kind == 2) out << " (-";
      f.state = ARGS;
      continue;
    }
    if (f.state == ARGS) {
      if (f.convert_open) {
        out << ')';
        f.convert_open = false;
      }
      if (f.next < n) {
        const std::uint32_t i = f.next++;
        const Term_* c = t->get_child(i);
        out << ' ';
        if (!smtlib_v1 && symbol_info(sym).real_params && real_parameter(sym, i) &&
            TermManager::sort_of(c) == tm->int_type) {
          out << "(to_real ";
          f.convert_open = true;
        }
        auto label = st.labels.empty() ? st.labels.end() : st.labels.find(c);
        if (label != st.labels.end()) {
          out << label->second;
        } else if (c->get_arity() == 0) {
          out << symbol_text(c->get_symbol());
        } else {
          stack.push_back({c, 0, START, false, 0, 0, 0, {}});
        }
        continue;
      }
      if (symbol_info(sym).kind == 2) out << ')';
      if (symbol_info(sym).kind == 3) out << " 0";
      out << ')';
      stack.pop_back();
      continue;
    }
    // A quantifier whose body, or one of whose bindings, is written.
    if (f.state == BODY_DONE) {
      f.body = std::move(outs.back()->text());
      outs.back()->clear();
      outs.pop_back();
      f.bound_from = st.bound.size();
    } else {
      print_define_end(*outs.back(), st.bound.back());
      ++f.done;
    }
    PrintOut& target = *outs.back();
    const Symbol* var = t->get_child(0)->get_symbol();
    auto list =
        st.open_by_variable.empty() ? st.open_by_variable.end() : st.open_by_variable.find(var);
    const Term_* next = nullptr;
    if (list != st.open_by_variable.end()) {
      const std::vector<const Term_*>& terms = list->second;
      while (f.pos < terms.size() && next == nullptr) {
        const Term_* c = terms[f.pos++];
        if (st.labels.find(c) == st.labels.end()) continue;
        // Bound at the innermost quantifier that closes all its variables;
        // one hidden behind another label is bound when that label's
        // binding writes its quantifier.
        bool closed = true;
        for (const Symbol* v : free_variables(c)) {
          if (std::find(st.scope.begin(), st.scope.end(), v) == st.scope.end()) closed = false;
        }
        if (closed) next = c;
      }
    }
    if (next != nullptr) {
      f.state = BINDING_DONE;
      st.bound.push_back(next);
      print_define_start(target, st.labels.find(next)->second, next);
      stack.push_back({next, 0, START, false, 0, 0, 0, {}});
      continue;
    }
    for (std::size_t i = f.bound_from; i < st.bound.size(); ++i) st.labels.erase(st.bound[i]);
    st.bound.resize(f.bound_from);
    target << f.body;
    for (std::uint32_t i = 0; i < f.done; ++i) target << ')';
    open_lets -= static_cast<int>(f.done);
    target << ')';
    st.scope.pop_back();
    stack.pop_back();
  }
}

// ---- Lists and traced assertions --------------------------------------------------------------

void SmtLib2TermPrinter::print_terms(std::ostream& out_stream,
                                     const std::vector<const Term_*>& terms) {
  PrintOut out(&out_stream);
  SymbolSet symbols;
  TypeSet types;
  collect_symbols_and_types(tm, terms, symbols, types);
  print_start(out);
  for (const Type* t : types) print_type_declaration(out, t);
  for (const Symbol* s : symbols) print_symbol_declaration(out, s);
  print_define_section_start(out);
  TextMap texts;
  std::string label;
  for (const Term_* t : terms) {
    const std::string text = do_print_term(out, t, texts);
    label.clear();
    get_define_label(t, label);
    if (label == text) continue;
    print_define_start(out, label, t);
    out << text;
    print_define_end(out, t);
    auto it = texts.find(t);
    it->second = label;
  }
  print_formula_term(out, "true", tm->true_term);
  print_define_section_end(out);
  print_end(out);
}

void SmtLib2TermPrinter::apitracer_print_term(std::ostream& out, const Term_* t,
                                              const std::string& annotation) {
  PrintOut o(&out);
  apitracer_print_term(o, t, annotation);
}

void SmtLib2TermPrinter::apitracer_print_term(PrintOut& out, const Term_* t,
                                              const std::string& annotation) {
  struct Restore {
    SmtLib2TermPrinter* p;
    ~Restore() {
      p->annotation_text.clear();
      p->single_term = false;
      p->wrap_assert = false;
    }
  } restore{this};
  single_term = true;
  wrap_assert = true;
  annotation_text = annotation;
  if (!use_defines) tracer_texts.clear();
  print_define_section_start(out);
  const std::string text = do_print_term(out, t, tracer_texts);
  print_formula_term(out, text, t);
  print_end(out);
}

// ---- Term adaptors of log lines and messages ------------------------------------------------

std::ostream& operator<<(std::ostream& os, const outterm& o) {
  if (o.term == nullptr) return os << "<NULL>";
  SmtLib2TermPrinter printer(o.manager, nullptr, "", "", true, nullptr);
  printer.print_atom(os, o.term, true);
  return os;
}

std::ostream& operator<<(std::ostream& os, const outshallowterm& o) {
  return os << outterm(o.manager, o.term);
}

std::ostream& operator<<(std::ostream& os, const outtermlist& o) {
  os << "[ ";
  for (const Term_* t : o.terms) os << outterm(o.manager, t) << " ";
  return os << "]";
}

}  // namespace zelk
