# The two programs: thin entries over the shared libraries.
add_executable(gamesrv ${CMAKE_SOURCE_DIR}/src/engine/server/main.cpp)
target_link_libraries(gamesrv PRIVATE zr_all)

# The SQL score store and gamesrv_sql need the MySQL connector (libmysqlcppconn). The store is a
# library of its own so that its tests link the same code as the program.
find_library(MYSQLCPPCONN_LIBRARY NAMES mysqlcppconn)
find_path(MYSQLCPPCONN_INCLUDE_DIR NAMES cppconn/driver.h mysql_driver.h PATH_SUFFIXES mysql-cppconn-8 mysql-cppconn)
if(MYSQLCPPCONN_LIBRARY AND MYSQLCPPCONN_INCLUDE_DIR)
  add_library(zr_sqlscore STATIC
    ${CMAKE_SOURCE_DIR}/src/game/server/score/sql_score.cpp
    ${CMAKE_SOURCE_DIR}/src/game/server/score/sql_worker.cpp
    ${CMAKE_SOURCE_DIR}/src/game/server/score/sql_spool.cpp)
  target_include_directories(zr_sqlscore PUBLIC ${CMAKE_SOURCE_DIR}/src ${MYSQLCPPCONN_INCLUDE_DIR})
  target_link_libraries(zr_sqlscore PUBLIC zr_all ${MYSQLCPPCONN_LIBRARY})

  add_executable(gamesrv_sql ${CMAKE_SOURCE_DIR}/src/engine/server/main.cpp)
  target_compile_definitions(gamesrv_sql PRIVATE CONF_SQL)
  target_link_libraries(gamesrv_sql PRIVATE zr_sqlscore)
else()
  message(WARNING "libmysqlcppconn not found: gamesrv_sql is not built and its tests fail (run scripts/install-deps.sh)")
endif()
