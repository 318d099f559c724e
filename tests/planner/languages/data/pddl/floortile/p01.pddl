; A 2x2 grid with one robot.
(define (problem floortile-01)
  (:domain floor-tiling)
  (:objects tile-0-1 tile-0-2 tile-1-1 tile-1-2 - tile
            robot1 - robot
            white black - color)
  (:init
    (at robot1 tile-0-1)
    (robot-has robot1 white)
    (available-color white)
    (available-color black)
    (clear tile-0-2) (clear tile-1-1) (clear tile-1-2)
    (up tile-1-1 tile-0-1) (up tile-1-2 tile-0-2)
    (down tile-0-1 tile-1-1) (down tile-0-2 tile-1-2)
    (right tile-0-2 tile-0-1) (right tile-1-2 tile-1-1)
    (left tile-0-1 tile-0-2) (left tile-1-1 tile-1-2)
    (= (paint-speed robot1) 1.5))
  (:goal (and (painted tile-1-1 white)
              (painted tile-1-2 black))))
