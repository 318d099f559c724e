; Robots paint a grid of floor tiles, moving between neighbouring tiles and
; refilling their spray guns. A robot stands on a tile (the predicate at);
; painting from a wet ladder takes an uncertain time.
(define (domain floor-tiling)
  (:requirements :typing :durative-actions :uncontrollable-durative-actions
                 :negative-preconditions :fluents)
  (:types robot tile color)
  (:predicates
    (at ?r - robot ?x - tile)
    (up ?x ?y - tile)
    (down ?x ?y - tile)
    (right ?x ?y - tile)
    (left ?x ?y - tile)
    (clear ?x - tile)
    (painted ?x - tile ?c - color)
    (robot-has ?r - robot ?c - color)
    (available-color ?c - color)
    (free-color ?r - robot))
  (:functions (paint-speed ?r - robot))

  (:durative-action change-color
    :parameters (?r - robot ?c ?c2 - color)
    :duration (= ?duration 5)
    :condition (and (at start (robot-has ?r ?c))
                    (over all (available-color ?c2)))
    :effect (and (at start (not (robot-has ?r ?c)))
                 (at end (robot-has ?r ?c2))))

  (:durative-action paint-up
    :parameters (?r - robot ?y ?x - tile ?c - color)
    :duration (= ?duration (* 2 (paint-speed ?r)))
    :condition (and (over all (robot-has ?r ?c))
                    (at start (clear ?y))
                    (over all (at ?r ?x))
                    (over all (up ?y ?x)))
    :effect (and (at start (not (clear ?y)))
                 (at end (painted ?y ?c))))

  (:uncontrollable-durative-action paint-down
    :parameters (?r - robot ?y ?x - tile ?c - color)
    :duration (and (>= ?duration 2) (<= ?duration 5))
    :condition (and (over all (robot-has ?r ?c))
                    (at start (clear ?y))
                    (over all (at ?r ?x))
                    (over all (down ?y ?x)))
    :effect (and (at start (not (clear ?y)))
                 (at end (painted ?y ?c))))

  (:durative-action up
    :parameters (?r - robot ?x ?y - tile)
    :duration (= ?duration 3)
    :condition (and (at start (at ?r ?x))
                    (at start (clear ?y))
                    (over all (up ?y ?x)))
    :effect (and (at end (at ?r ?y))
                 (at start (not (at ?r ?x)))
                 (at start (clear ?x))
                 (at start (not (clear ?y)))))

  (:durative-action down
    :parameters (?r - robot ?x ?y - tile)
    :duration (= ?duration 1)
    :condition (and (at start (at ?r ?x))
                    (at start (clear ?y))
                    (over all (down ?y ?x)))
    :effect (and (at end (at ?r ?y))
                 (at start (not (at ?r ?x)))
                 (at start (clear ?x))
                 (at start (not (clear ?y)))))

  (:durative-action right
    :parameters (?r - robot ?x ?y - tile)
    :duration (= ?duration 1)
    :condition (and (at start (at ?r ?x))
                    (at start (clear ?y))
                    (over all (right ?y ?x)))
    :effect (and (at end (at ?r ?y))
                 (at start (not (at ?r ?x)))
                 (at start (clear ?x))
                 (at start (not (clear ?y)))))

  (:durative-action left
    :parameters (?r - robot ?x ?y - tile)
    :duration (= ?duration 1)
    :condition (and (at start (at ?r ?x))
                    (at start (clear ?y))
                    (over all (left ?y ?x)))
    :effect (and (at end (at ?r ?y))
                 (at start (not (at ?r ?x)))
                 (at start (clear ?x))
                 (at start (not (clear ?y))))))
