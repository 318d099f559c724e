; The delivery domain (domain.pddl) without types, as :strips domains are often written: the reader reads typed lists only.
(define (domain delivery)
  (:requirements :strips :durative-actions)
  (:predicates (at ?t ?p) (visited ?p))
  (:durative-action drive
    :parameters (?t ?from ?to)
    :duration (= ?duration 2)
    :condition (at start (at ?t ?from))
    :effect (and (at start (not (at ?t ?from)))
                 (at end (at ?t ?to))
                 (at end (visited ?to)))))
