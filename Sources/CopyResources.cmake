# Copies the bundle resources into the build tree's share/brindlet, as they
# are installed: everything of Resources but the desktop's own files.
# Usage: cmake -D SOURCE=<Resources> -D DESTINATION=<share/brindlet> -P CopyResources.cmake
file(COPY ${SOURCE}/ DESTINATION ${DESTINATION} PATTERN Desktop EXCLUDE)
