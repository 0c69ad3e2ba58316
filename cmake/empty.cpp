// Keeps the engine library non-empty whatever folders exist.
