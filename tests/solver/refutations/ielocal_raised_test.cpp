// The raised-form table of the ie-local rewriting: a node keeps one raised
// form; only a node recorded as its own form may take another.
#include <gtest/gtest.h>

#include "solver/classifiers/classifier.hpp"
#include "solver/refutations/ielocalproofbuilder.hpp"

namespace {

using zelk::itp::IeLocalProofBuilder;
using zelk::proof::Proof;

TEST(IeLocalRaisedForms, ANodeKeepsOneRaisedForm) {
  // The table compares nodes only; distinct addresses stand for them.
  char cells[3];
  Proof* p = reinterpret_cast<Proof*>(&cells[0]);
  Proof* r = reinterpret_cast<Proof*>(&cells[1]);
  Proof* q = reinterpret_cast<Proof*>(&cells[2]);
  struct Row {
    const char* name;
    Proof* first;
    Proof* second;
    bool fails;
    Proof* after;
  };
  const Row rows[] = {
      {"the same form again", r, r, false, r},
      {"its own form replaced", p, r, false, r},
      {"its own form again", p, p, false, p},
      {"another form", r, q, true, r},
      {"back to itself", r, p, true, r},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zelk::itp::AtomClassifier classifier;
    IeLocalProofBuilder b(&classifier);
    EXPECT_EQ(b.raised(p), nullptr);
    b.set_raised(p, row.first);
    if (row.fails) {
      try {
        b.set_raised(p, row.second);
        ADD_FAILURE() << "no error";
      } catch (const IeLocalProofBuilder::error& e) {
        EXPECT_STREQ(e.what(), "set_raised on an already-raised proof");
      }
    } else {
      b.set_raised(p, row.second);
    }
    EXPECT_EQ(b.raised(p), row.after);
  }
}

}  // namespace
