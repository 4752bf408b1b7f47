/* A library for the loader tests: one exported function. */
__attribute__((visibility("default"))) int zqt_probe_answer(void) { return 42; }
