; The delivery domain (domain.pddl) with a parameter whose type is an either of
; two types, which the reader refuses.
(define (domain delivery)
  (:requirements :typing :durative-actions)
  (:types truck plane place)
  (:predicates (at ?t - (either truck plane) ?p - place) (visited ?p - place))
  (:durative-action drive
    :parameters (?t - (either truck plane) ?from ?to - place)
    :duration (= ?duration 2)
    :condition (at start (at ?t ?from))
    :effect (and (at start (not (at ?t ?from)))
                 (at end (at ?t ?to))
                 (at end (visited ?to)))))
