// A CE program that tells the layer nothing of itself: its --help and --version are
// the layer's alone.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }
