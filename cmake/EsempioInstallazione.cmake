# Run by the install step: copies the example ESEMPIO_INSTALLAZIONE into the program folder,
# readable and writable by the user only, unless the folder already holds an Installazione.ini
# in any letter case (the programs find it ignoring case), which is then left as it is.
set(cartella "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB presenti LIST_DIRECTORIES false "${cartella}/*")
set(esistente "")
foreach(percorso IN LISTS presenti)
  get_filename_component(nome "${percorso}" NAME)
  string(TOLOWER "${nome}" nome)
  if(nome STREQUAL "installazione.ini")
    set(esistente "${percorso}")
  endif()
endforeach()
if(esistente)
  message(STATUS "Kept: ${esistente}")
else()
  file(INSTALL "${ESEMPIO_INSTALLAZIONE}" DESTINATION "${CMAKE_INSTALL_PREFIX}"
       PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
