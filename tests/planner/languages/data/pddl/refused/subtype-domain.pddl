; The delivery domain (domain.pddl) with an argument whose type is a subtype of
; its parameter's type, which the reader refuses.
(define (domain delivery)
  (:requirements :typing :durative-actions)
  (:types truck - vehicle place)
  (:predicates (at ?t - vehicle ?p - place) (visited ?p - place))
  (:durative-action drive
    :parameters (?t - truck ?from ?to - place)
    :duration (= ?duration 2)
    :condition (at start (at ?t ?from))
    :effect (and (at start (not (at ?t ?from)))
                 (at end (at ?t ?to))
                 (at end (visited ?to)))))
