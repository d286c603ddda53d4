# The install step lays out a program folder: "cmake --install build --prefix <folder>".
#
# Everything goes into the folder itself, as the programs expect it: Programma, Updater and Quelex
# (each when it is built), the about box's picture Logo.gif and the end-of-update sound fine.wav,
# which the programs load from their own folder at run time (every other picture is compiled in),
# and a commented example of Installazione.ini, added only when the folder holds none. The folder
# stays the user's and writable: the programs write their settings, logs, downloads and, by
# default, the database beside themselves, and Updater replaces Programma there. Installing again
# replaces the programs, the picture and the sound, and nothing else.

# Without --prefix the folder is ~/Programma, never a system folder the user cannot write.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/Programma" CACHE PATH "Program folder of the install step" FORCE)
  else()
    set(CMAKE_INSTALL_PREFIX "${PROJECT_BINARY_DIR}/Programma" CACHE PATH "Program folder of the install step" FORCE)
  endif()
endif()

set(PROGRAMMI_INSTALLATI Programma Updater)
if(TARGET Quelex)
  list(APPEND PROGRAMMI_INSTALLATI Quelex)
endif()
install(TARGETS ${PROGRAMMI_INSTALLATI} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/risorse/cartella_programma/Logo.gif
              ${PROJECT_SOURCE_DIR}/risorse/cartella_programma/fine.wav DESTINATION .)
install(CODE "set(ESEMPIO_INSTALLAZIONE \"${PROJECT_SOURCE_DIR}/risorse/cartella_programma/Installazione.ini\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EsempioInstallazione.cmake)
