/*
 * Checks the text that errors carry: the class name, a colon and the message, extended by
 * streaming values into the error. The same text must come back through message(), through what(),
 * and through a handler for a base class.
 */
#include "planner/foundation/errors.hpp"

#include <gtest/gtest.h>

#include "planner/expressions/numbers.hpp"

namespace ruvex {
namespace {

TEST(RuvexError, TextIsClassNameAndMessage) {
  EXPECT_STREQ(InternalError("").what(), "InternalError: ");
  EXPECT_STREQ(InvalidParameterError("An integer constant was expected").what(),
               "InvalidParameterError: An integer constant was expected");
  EXPECT_STREQ(TypeCheckingError("t").what(), "TypeCheckingError: t");
  EXPECT_STREQ(RedefinitionError("r").what(), "RedefinitionError: r");
  EXPECT_EQ(RedefinitionError("r").class_name(), "RedefinitionError");
}

TEST(RuvexError, AppendingKeepsTheSubclassAndAddsNoSeparators) {
  try {
    // A throw expression copies the static type of its operand, so operator<< has to return the
    // subclass for the InternalError handler to match. The number, the string and the rational 1/2
    // are joined without spaces.
    throw InternalError("abc") << 42 << "px" << rational(integer(1), integer(2));
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "InternalError: abc42px1/2");
  }
}

TEST(RuvexError, CopiesCarryAppendedTextAndAreIndependent) {
  InternalError source("m");
  source << 1;
  EXPECT_EQ(source.message(), "InternalError: m1");  // a read before appending more
  source << 2;
  // The copy starts from "m12", and appending 3 changes the copy alone.
  InternalError copy(source);
  copy << 3;
  EXPECT_STREQ(source.what(), "InternalError: m12");
  EXPECT_STREQ(copy.what(), "InternalError: m123");
}

TEST(RuvexError, CaughtAsBaseOrStandardExceptionSameText) {
  std::string as_base, as_std;
  try {
    throw TypeCheckingError("bad ") << "type";
  } catch (const RuvexError& e) {
    as_base = e.what();
  }
  try {
    throw TypeCheckingError("bad ") << "type";
  } catch (const std::exception& e) {
    as_std = e.what();
  }
  EXPECT_EQ(as_base, "TypeCheckingError: bad type");
  EXPECT_EQ(as_base, as_std);
}

}  // namespace
}  // namespace ruvex
