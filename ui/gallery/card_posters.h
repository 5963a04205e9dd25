#pragma once

// Card-sized copies of the posters, kept as small JPEGs in a folder of their own so that a
// card's picture is a file of a few kilobytes to read and decode, never a full-size poster.
// A card file is named by a digest of its poster's path, size and change time: a poster that
// is replaced gets a new card, and a card is never read for a file it was not made from. The
// first request for a poster without its card makes the card (from the poster, decoded at a
// reduced size) and writes it whole or not at all, so posters present before the folder existed
// get their card once, on whichever background thread asked.
//
// Every function here may run on any thread; two threads making the same card both write a
// complete file and the later rename wins.
//
// The distribution service makes the cards of the posters it installs or fetches as it does so
// (makeAtInstall), off the main thread, so the gallery finds them made.

#include <QImage>
#include <QSize>

#include <filesystem>
#include <optional>

namespace zorvik {
class ThemeDistribution;
}

namespace zorvik::cardPosters {

// The size a card file holds, in the cards' 16:9: the default window's cards with room to grow.
// A 1920x1080 poster decodes to it at 1/8 in the DCT, the cheapest reduced decode, so making a
// card costs little more than showing the poster once; larger cards read the poster.
inline constexpr QSize cardSize{240, 135};

// The folder of the cards kept beside a distribution folder: "Cards" in it; empty for none.
std::filesystem::path folderIn(const std::filesystem::path& distributionFolder);

// Has `distribution` make, in folderIn() of its folder, the card of every poster it installs.
void makeAtInstall(ThemeDistribution& distribution);

// Where the card of `poster` lives in `folder`; none when the poster is not a readable file.
std::optional<std::filesystem::path> cardFile(const std::filesystem::path& folder,
                                              const std::filesystem::path& poster);

// Makes the card of `poster` unless it exists; true when it exists afterwards.
bool make(const std::filesystem::path& folder, const std::filesystem::path& poster);

// The poster filling `size` with corners cut at `radius` pixels, read from its card when the
// card covers that size, else from the poster itself (making the card on the way). A null image
// when the poster cannot be read.
QImage load(const std::filesystem::path& folder, const std::filesystem::path& poster, QSize size, double radius);

}  // namespace zorvik::cardPosters
