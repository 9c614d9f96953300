// Services the commands call.
