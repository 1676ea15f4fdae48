// A shared object for the loader tests: one export under its plain name, one only with a leading "_".
extern "C" {

__attribute__((visibility("default"))) int plain_answer() { return 42; }

__attribute__((visibility("default"))) int _underscore_only() { return 7; }
}
