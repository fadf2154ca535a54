// Defines one namespace-scope integer, which starts at zero, and nothing else.
int placeholder;
