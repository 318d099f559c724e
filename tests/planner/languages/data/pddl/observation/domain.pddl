; Satellites turn towards targets, switch instruments on and off, calibrate
; them on a calibration target and take images in the modes they support.
(define (domain observation)
  (:requirements :strips :typing :fluents :durative-actions :equality)
  (:types satellite direction instrument mode)
  (:predicates
    (on-board ?i - instrument ?s - satellite)
    (supports ?i - instrument ?m - mode)
    (pointing ?s - satellite ?d - direction)
    (power-avail ?s - satellite)
    (power-on ?i - instrument)
    (calibrated ?i - instrument)
    (have-image ?d - direction ?m - mode)
    (calibration-target ?i - instrument ?d - direction))
  (:functions
    (slew-time ?a ?b - direction)
    (calibration-time ?i - instrument ?d - direction)
    (data-capacity ?s - satellite)
    (data ?d - direction ?m - mode))

  (:durative-action turn-to
    :parameters (?s - satellite ?d-new ?d-prev - direction)
    :duration (= ?duration (slew-time ?d-prev ?d-new))
    :condition (and (at start (pointing ?s ?d-prev))
                    (at start (not (= ?d-new ?d-prev))))
    :effect (and (at end (pointing ?s ?d-new))
                 (at start (not (pointing ?s ?d-prev)))))

  (:durative-action switch-on
    :parameters (?i - instrument ?s - satellite)
    :duration (= ?duration 2)
    :condition (and (over all (on-board ?i ?s))
                    (at start (power-avail ?s)))
    :effect (and (at end (power-on ?i))
                 (at start (not (calibrated ?i)))
                 (at start (not (power-avail ?s)))))

  (:durative-action switch-off
    :parameters (?i - instrument ?s - satellite)
    :duration (= ?duration 1)
    :condition (and (over all (on-board ?i ?s))
                    (at start (power-on ?i)))
    :effect (and (at start (not (power-on ?i)))
                 (at end (power-avail ?s))))

  (:durative-action calibrate
    :parameters (?s - satellite ?i - instrument ?d - direction)
    :duration (= ?duration (calibration-time ?i ?d))
    :condition (and (over all (on-board ?i ?s))
                    (over all (calibration-target ?i ?d))
                    (at start (pointing ?s ?d))
                    (over all (power-on ?i))
                    (at end (power-on ?i)))
    :effect (at end (calibrated ?i)))

  (:durative-action take-image
    :parameters (?s - satellite ?d - direction ?i - instrument ?m - mode)
    :duration (= ?duration 7)
    :condition (and (over all (calibrated ?i))
                    (over all (on-board ?i ?s))
                    (over all (supports ?i ?m))
                    (over all (power-on ?i))
                    (over all (pointing ?s ?d))
                    (at end (power-on ?i))
                    (at start (>= (data-capacity ?s) (data ?d ?m))))
    :effect (at end (have-image ?d ?m))))
