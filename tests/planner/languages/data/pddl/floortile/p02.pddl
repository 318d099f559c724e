; A 3x2 grid with two robots; black paint runs out at time 40.
(define (problem floortile-02)
  (:domain floor-tiling)
  (:objects tile-0-1 tile-0-2 tile-1-1 tile-1-2 tile-2-1 tile-2-2 - tile
            robot1 robot2 - robot
            white black - color)
  (:init
    (at robot1 tile-0-1) (at robot2 tile-0-2)
    (robot-has robot1 white) (robot-has robot2 black)
    (available-color white) (available-color black)
    (at 40 (not (available-color black)))
    (clear tile-1-1) (clear tile-1-2) (clear tile-2-1) (clear tile-2-2)
    (up tile-1-1 tile-0-1) (up tile-1-2 tile-0-2) (up tile-2-1 tile-1-1) (up tile-2-2 tile-1-2)
    (down tile-0-1 tile-1-1) (down tile-0-2 tile-1-2) (down tile-1-1 tile-2-1) (down tile-1-2 tile-2-2)
    (right tile-0-2 tile-0-1) (right tile-1-2 tile-1-1) (right tile-2-2 tile-2-1)
    (left tile-0-1 tile-0-2) (left tile-1-1 tile-1-2) (left tile-2-1 tile-2-2)
    (= (paint-speed robot1) 1) (= (paint-speed robot2) 2))
  (:goal (and (painted tile-1-1 white) (painted tile-1-2 black)
              (painted tile-2-1 black) (painted tile-2-2 white))))
