; Integer constraints that need branching: a parity, a bound pair with no
; real gap, and an ite.
(set-logic QF_LIA)
(declare-fun i () Int)
(declare-fun j () Int)
(declare-fun k () Int)
(declare-fun m () Int)
(assert (= (+ (* 2 i) (* 4 j)) (+ k 6)))
(assert (<= 3 k 11))
(assert (> (* 3 m) (+ i 2)))
(assert (< (* 3 m) (+ i 6)))
(assert (= j (ite (> i 2) (- m 1) (+ m 2))))
(assert (distinct i j k m))
(check-sat)
