# Precompiled Qt headers. Parsing the Qt headers is most of what a unit of the
# application costs to compile, so every library and program of the project
# reuses one precompiled header of the Qt headers that most units include.
#
# GCC takes a precompiled header only where every macro defined when it was made
# is defined alike, so its host defines nothing of its own: it borrows the Qt
# include folders and compile options without the per-module QT_*_LIB macros
# (which none of these headers reads), and nothing links it. clang, which
# compiles scripts/test's build, stops with an error where a macro or a
# language option (-fPIC, the sanitizers) differs from the header's: the
# users only add macros the host lacks and share its flags (Qt's targets give
# every unit -fPIC), so it takes the same header.

# kestravin_add_pch_host(NAME MODULES ... HEADERS ... [LIBS ...])
function(kestravin_add_pch_host name)
    cmake_parse_arguments(ARG "" "" "MODULES;HEADERS;LIBS" ${ARGN})
    add_library(${name} OBJECT EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Kestravin::options)
    # Qt's headers test QT_NO_DEBUG, which Qt's targets define outside Debug
    # builds: the header must be built with it wherever the users have it.
    target_compile_definitions(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    foreach(module IN LISTS ARG_MODULES)
        target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_OPTIONS>)
    endforeach()
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

set(kestravin_pch_modules Qt6::Core Qt6::DBus)
set(kestravin_pch_qt_headers
    <QByteArray> <QCoreApplication> <QDateTime> <QDBusConnection> <QDBusMessage> <QDir> <QFile>
    <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLoggingCategory>
    <QObject> <QPointer> <QString> <QStringList> <QTimeZone> <QTimer> <QUrl> <QVariant>)
# No <QApplication> or <QGuiApplication>: each redefines qApp as a cast to its
# own class, which a library of Qt Core alone must never see.
if(TARGET Qt6::Widgets)
    list(APPEND kestravin_pch_modules Qt6::Gui Qt6::Widgets Qt6::Network)
    list(APPEND kestravin_pch_qt_headers
        <QColor> <QFont> <QImage> <QLabel> <QPainter> <QPixmap> <QWidget>
        <QNetworkReply> <QNetworkRequest>)
endif()
kestravin_add_pch_host(kestravin_qt_pch MODULES ${kestravin_pch_modules} HEADERS ${kestravin_pch_qt_headers})

# Whether any source or header of `target` declares something moc must see.
function(kestravin_needs_moc target result)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${folder}/${source}")
        endif()
        if(NOT source MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        if(NOT EXISTS "${source}")
            # Generated: moc may be needed, and cannot be ruled out here.
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
        # moc also reads the header beside each source, listed or not.
        string(REGEX REPLACE "\\.cpp$" "" base "${source}")
        foreach(file IN ITEMS "${source}" "${base}.h" "${base}_p.h")
            if(EXISTS "${file}")
                file(STRINGS "${file}" declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
                if(declarations)
                    set(${result} TRUE PARENT_SCOPE)
                    return()
                endif()
            endif()
        endforeach()
    endforeach()
    set(${result} FALSE PARENT_SCOPE)
endfunction()

# Whether `target` is built against Qt: it links Qt or one of the project's
# libraries (all of which link Qt). A program without Qt, such as the tests' X
# client, is compiled with other flags and cannot take the Qt header.
function(kestravin_links_qt target result)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
        if(library MATCHES "^(Qt6::|Kestravin::|kestravin_)" AND NOT library MATCHES "^(Kestravin::|kestravin_)options$")
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} FALSE PARENT_SCOPE)
endfunction()

# Every library and program defined in the given folders and those below them
# compiles with the precompiled Qt headers, unless it already reuses another
# (the test programs take the one that adds GoogleTest), and runs moc only when
# one of its files needs it: a program without its own QObject would otherwise
# still pay for a moc pass and an empty moc unit on every build.
function(kestravin_speed_up_targets)
    foreach(folder IN LISTS ARGN)
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
                continue()
            endif()
            get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
            kestravin_links_qt(${target} links_qt)
            if(NOT reused AND links_qt)
                target_precompile_headers(${target} REUSE_FROM kestravin_qt_pch)
            endif()
            kestravin_needs_moc(${target} needs_moc)
            if(NOT needs_moc)
                set_target_properties(${target} PROPERTIES AUTOMOC OFF)
            endif()
        endforeach()
        get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        kestravin_speed_up_targets(${children})
    endforeach()
endfunction()
