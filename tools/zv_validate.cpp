// zv-validate <package-directory>: loads a theme package the way the application does and prints
// one line, "ok <id>" or the reason it was refused. For a manifest that is not well-formed JSON a
// second line says what the reader found and where, so an author can tell a duplicate key from a
// missing brace; for a package the layer tree refuses, a second line says what the tree refuses,
// since some of its texts ("Animation for this theme is still being prepared.") do not. Exit
// status 0 when the package loads, else 1.
//
// "The way the application does" is the library's install validation: the package reader, the
// module-key check, and the layer tree's refusals.
#include <cstdio>
#include <exception>
#include <string>

#include "base/display_text.h"
#include "base/json.h"
#include "core/layertree/layer_tree_refusals.h"
#include "core/layertree/module_keys.h"
#include "core/package/loaded_scene.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-validate <package-directory>\n");
        return 1;
    }
    const zorvik::LayerTreeRefusal* refused = nullptr;
    try {
        const auto scene = zorvik::LoadedScene::load(argv[1]);
        zorvik::checkModuleKeys(scene->manifest().scene);
        zorvik::checkLayerTreeAccepts(*scene, &refused);
        std::printf("ok %s\n", zorvik::displayText(scene->manifest().id).c_str());  // the package's own text
        return 0;
    } catch (const zorvik::JSONDecodeError& e) {
        std::printf("%s\n%s\n", e.what(), e.detail().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        if (refused) std::printf("The layer tree refuses %s.\n", std::string(refused->what).c_str());
        return 1;
    }
}
