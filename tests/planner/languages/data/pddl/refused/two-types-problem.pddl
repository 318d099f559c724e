; The delivery problem (problem.pddl) with one object declared with two types, which
; the reader refuses.
(define (problem deliver) (:domain delivery)
  (:objects t1 - truck depot shop - place
            shop - truck)
  (:init (at t1 depot))
  (:goal (visited shop)))
