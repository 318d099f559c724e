"""Each planner's answer to a problem as a time-triggered plan, and the check
that a plan's text reads back as the same valid plan: what the tests that give
one problem to every planner share."""


def plan_with(m, problem, planner, smt_bound=8):
    """The planner's answer as a time-triggered plan, or None for no plan.
    RUzidoz's and IW's partial-order plans are scheduled."""
    if planner in ("RUzidoz", "IW"):
        search = m._ruvex_do_ruzidoz_planning if planner == "RUzidoz" else m.ruvex_do_iw_planning
        plan = search(problem)
        if m.ruvex_potplan_is_error(plan):
            return None
        scheduled = m.ruvex_ttplan_from_potplan(plan)
        m.delete_ruvex_potplan(plan)
        return scheduled
    if planner == "FTP":
        plan = m._ruvex_do_ftp_planning(problem)
    else:
        plan = m.ruvex_do_smt_planning(problem, smt_bound)
    return None if m.ruvex_ttplan_is_error(plan) else plan


def check_read_back(m, problem, plan, tmp_path):
    """The plan's text reads back as a plan of the same text, which the
    validator accepts."""
    text = m.ruvex_ttplan_get_string(plan)
    path = tmp_path / "plan.txt"
    path.write_text(text)
    again = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_is_error(again) == 0
    assert m.ruvex_ttplan_get_string(again) == text
    assert m.ruvex_ttplan_validate(problem, again) == 1
    m.delete_ruvex_ttplan(again)
