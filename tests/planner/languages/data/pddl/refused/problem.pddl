(define (problem deliver) (:domain delivery)
  (:objects t1 - truck depot shop - place)
  (:init (at t1 depot))
  (:goal (visited shop)))
