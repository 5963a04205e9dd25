// Leak-checker suppressions for a test binary whose Qt Quick windows show images.
//
// Qt Quick keeps the images it has loaded in its process-wide pixmap cache, and the scene graph
// a texture per cached image; neither is freed before the process exits, after the application
// object is gone (the amount stays the same however many windows a test opens and closes).
// Qt's libraries are built without frame pointers, so the checker's stacks of those blocks end
// in the Qt function that allocated them: only whole libraries can name them. A block of ours
// still shows: what we allocate has our own frame on its stack.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Quick.so\n"
           "leak:libQt6Svg.so\n"
           "leak:libqsvg.so\n";
}
