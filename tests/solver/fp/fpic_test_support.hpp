#pragma once
// A propagation engine over a folding term manager, reading one abstract
// value: the bench of the interval propagation tests.

#include <string>

#include "solver/fp/fpicp.hpp"
#include "tests/solver/fp/fp_folding_manager.hpp"

namespace fpic_test {

struct IcpBench {
  IcpBench() : dom(&fm.tm), icp(nullptr, dom, true, 1) { icp.set_base(&base); }

  const zelk::Term_* var(const std::string& name, unsigned e, unsigned m) {
    return fm.tm.make_constant(fm.tm.make_symbol(name, fm.tm.get_fp_type(e, m)));
  }

  fp_test::FoldingManager fm;
  zelk::fp::FpIntervalDomain dom;
  zelk::fp::FpIcp icp;
  zelk::fp::FpValueElement base;
};

}  // namespace fpic_test
