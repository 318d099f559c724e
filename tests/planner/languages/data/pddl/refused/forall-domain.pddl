; The delivery domain (domain.pddl) with a quantifier in a condition, which the reader refuses.
(define (domain delivery)
  (:requirements :typing :durative-actions)
  (:types truck place)
  (:predicates (at ?t - truck ?p - place) (visited ?p - place))
  (:durative-action drive
    :parameters (?t - truck ?from ?to - place)
    :duration (= ?duration 2)
    :condition (and (at start (at ?t ?from))
                    (at start (forall (?p - place) (not (visited ?p)))))
    :effect (and (at start (not (at ?t ?from)))
                 (at end (at ?t ?to))
                 (at end (visited ?to)))))
