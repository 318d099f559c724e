; The delivery problem (problem.pddl) without its last parenthesis.
(define (problem deliver) (:domain delivery)
  (:objects t1 - truck depot shop - place)
  (:init (at t1 depot))
  (:goal (visited shop))
