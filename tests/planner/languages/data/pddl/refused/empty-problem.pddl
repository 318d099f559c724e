; A problem file that holds nothing but this comment: no (define ...) in it.
