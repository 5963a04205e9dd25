#pragma once

// The pictures the gallery's views load by URL from the shared QML engine.
//
// "image://poster/<number>/<theme id>/<radius>/<file tag>": a theme's poster at the size the
// view asks for, corners cut at <radius> pixels. The file is chosen on the main thread by the
// model's ThumbnailStore when the view asks for the source; the views load asynchronously, and
// the provider decodes on a small pool of its own, from the poster's card-sized copy
// (cardPosters), so scrolling never waits for a JPEG. Qt's pixmap
// cache keeps recent posters by URL. <number> names one model (a closed window's requests
// answer nothing); <file tag> changes when the theme's poster moves to another file, so a view
// shows a poster that arrived later as soon as it re-reads its source.
// The provider reads only files the main thread chose for a valid theme id, never a path taken
// from the URL.
//
// "image://shadow/<opacity>/<radius>": a card's shadow, a rounded rectangle of black at
// <opacity> blurred once by <radius>, shaped for a BorderImage: a square of two corners of
// shadowBorder(radius) and a stretching middle of 2 pixels; the rectangle lies
// (shadowBorder - cardCornerRadius) / 2 inside its edges.
//
// "image://symbol/<rrggbb>/<name>.svg": one of the gallery's one-colour symbols with every
// colour of it replaced by #<rrggbb>.

#include <QString>

#include <string>

class QQmlEngine;

namespace zorvik {

class ThumbnailStore;

// Adds the providers to the engine (once).
void addGalleryImageProviders(QQmlEngine& engine);

// A number for one model's poster URLs; withdrawing it forgets the files it chose.
int servePosters();
void withdrawPosters(int number);

// The source of a theme's poster for a view; empty while the theme has no poster (then it is
// asked for).
QString posterSource(int number, ThumbnailStore& store, const std::string& id, double radius);

// The corner size of the shadow images: blur reach plus the card's corner radius.
int shadowBorder(double blurRadius);
inline constexpr double cardCornerRadius = 10;

}  // namespace zorvik
