# cmake -DSOURCE=<properties.json> -DOUTPUT=<file> -DVERSION=<x.y.z> -P ZorvikProperties.cmake
# Writes the application's properties with "CFBundleShortVersionString" set to the project's
# version: the committed file holds everything else, the version lives only in CMakeLists.txt.
file(READ ${SOURCE} properties)
string(JSON properties SET "${properties}" CFBundleShortVersionString "\"${VERSION}\"")
file(WRITE ${OUTPUT}.part "${properties}\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
