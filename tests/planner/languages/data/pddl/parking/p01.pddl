; Two curbs, three cars: swap the car behind with the one in front.
(define (problem parking-01)
  (:domain parking-lot)
  (:objects car-a car-b car-c - car
            curb-1 curb-2 - curb)
  (:init
    (at-curb car-a) (at-curb-num car-a curb-1)
    (behind-car car-b car-a)
    (car-clear car-b)
    (at-curb car-c) (at-curb-num car-c curb-2)
    (car-clear car-c)
    (= (manoeuvre-time car-a) 1) (= (manoeuvre-time car-b) 1)
    (= (manoeuvre-time car-c) 2))
  (:goal (and (at-curb-num car-b curb-1)
              (behind-car car-a car-b))))
