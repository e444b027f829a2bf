// Work in progress: replaced by the subsystem's implementation.
