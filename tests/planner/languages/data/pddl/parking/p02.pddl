; Three curbs, five cars: the two cars behind move to the front.
(define (problem parking-02)
  (:domain parking-lot)
  (:objects car-0 car-1 car-2 car-3 car-4 - car
            curb-0 curb-1 curb-2 - curb)
  (:init
    (at-curb car-0) (at-curb-num car-0 curb-0) (behind-car car-3 car-0) (car-clear car-3)
    (at-curb car-1) (at-curb-num car-1 curb-1) (behind-car car-4 car-1) (car-clear car-4)
    (at-curb car-2) (at-curb-num car-2 curb-2) (car-clear car-2)
    (= (manoeuvre-time car-0) 1) (= (manoeuvre-time car-1) 2) (= (manoeuvre-time car-2) 1)
    (= (manoeuvre-time car-3) 1) (= (manoeuvre-time car-4) 3))
  (:goal (and (at-curb-num car-3 curb-0) (at-curb-num car-4 curb-1)
              (behind-car car-0 car-3) (behind-car car-1 car-4)
              (at-curb-num car-2 curb-2))))
