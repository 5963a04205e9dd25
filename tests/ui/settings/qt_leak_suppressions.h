#pragma once

// Included by exactly one file of each Qt Quick test binary (it defines the function).
//
// Qt 6.4's software scene graph keeps the texture of an image (a combo box's arrow, a card's shadow)
// past its window, with the image and pixmap behind it, where LeakSanitizer reads them as lost.
// Nothing of ours is in these blocks; Qt's libraries lack frame pointers, so the reports carry
// only the allocating frame, which is what is matched here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QSGTexture::QSGTexture\n"
           "leak:QImageData::create\n"
           "leak:QPlatformIntegration::createPlatformPixmap\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:libQt6Quick.so\n"
           // Symbols drawn from SVG files: the image cache keeps them the same way.
           "leak:libQt6Gui.so\n"
           "leak:libQt6Svg.so\n"
           "leak:libqsvg.so\n";
}
