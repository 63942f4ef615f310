// A lower layer calling up: it names no header of the higher one, so only
// the link can tell.
int higherLayerAnswer();

int lowerLayerAnswer() { return higherLayerAnswer(); }
