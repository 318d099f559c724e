; a below b, and b more than 1.5 below a: impossible.
(set-logic QF_LRA)
(declare-fun a () Real)
(declare-fun b () Real)
(assert (< a b))
(assert (< b (- a 1.5)))
(check-sat)
(exit)
