# The Debian package: `cmake --build build --target package` makes
# cantorelle_<version>_<architecture>.deb in the build folder from what
# `cmake --install` installs, under /usr.
#
# The libraries the program links (Qt, GStreamer, SoundTouch, TagLib, ALSA)
# are found in the binary by dpkg-shlibdeps, with the versions of the release
# it was built on. What no link shows is named here: the GStreamer plugins
# whose elements the graphs create by name at run time, and a sound server.
#   gstreamer1.0-plugins-base  audioconvert, audioresample, appsrc, playbin
#   gstreamer1.0-plugins-good  wavparse, mpegaudioparse, xingmux, the mpg123
#                              MP3 decoder, the LAME MP3 encoder,
#                              autoaudiosink and its PulseAudio sink
#   gstreamer1.0-plugins-ugly  asfdemux (WMA songs)
#   gstreamer1.0-libav         the Windows Media Audio 1 and 2 decoders
# (filesrc, filesink and capsfilter are in libgstreamer1.0-0 itself, which
# the link brings.) Playback goes to a PulseAudio server, or PipeWire's.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cantorelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A package always installs under /usr, whatever prefix the build was
# configured with; the program also looks for its data beside its bin folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PACKAGE_CONTACT "The Cantorelle developers <maintainers@users.noreply.c-seed-16f39856.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, libqt6sql6-sqlite, pulseaudio | pipewire-pulse")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the key and the tempo of a song for singing practice")
# Lines kept under 80 columns, as Debian shows them; a blank line starts a paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Cantorelle moves a song into another key and makes it faster or slower,
each independently of the other, so that a singer can practise it in a
key that suits their voice and at a pace they can follow.

It loads MP3, WMA and WAV files, transposes them by up to twelve semitones
up or down, sets their tempo to 50 to 200 percent of their own, plays the
result and saves it as a WAV or MP3 file. The song's own tempo is measured
on loading, lyrics stored in its tags are shown line by line, and a
passage can be marked to play over and over.

Command-line tools stretch, decode and encode WAV and MP3 files and print
a song's lyrics, for batch work.")

include(CPack)
