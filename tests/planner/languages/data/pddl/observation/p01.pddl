(define (problem observation-01)
  (:domain observation)
  (:objects sat0 - satellite
            camera0 - instrument
            image thermal - mode
            star0 star1 planet2 - direction)
  (:init
    (supports camera0 image)
    (supports camera0 thermal)
    (calibration-target camera0 star0)
    (on-board camera0 sat0)
    (power-avail sat0)
    (pointing sat0 star1)
    (= (data-capacity sat0) 1000)
    (= (data planet2 image) 120.5)
    (= (data planet2 thermal) 80)
    (= (calibration-time camera0 star0) 5)
    (= (slew-time star0 star1) 12.25) (= (slew-time star1 star0) 12.25)
    (= (slew-time star0 planet2) 20) (= (slew-time planet2 star0) 20)
    (= (slew-time star1 planet2) 7.5) (= (slew-time planet2 star1) 7.5))
  (:goal (and (have-image planet2 image)
              (have-image planet2 thermal)
              (pointing sat0 star0)))
  (:metric minimize (total-time)))
