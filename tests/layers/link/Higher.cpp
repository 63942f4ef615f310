// Returns the fixed value 42, which the lower layer's function calls through the link alone.
int higherLayerAnswer() { return 42; }
