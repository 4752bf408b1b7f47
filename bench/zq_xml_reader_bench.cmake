# The XML reader is measured beside expat (bench only).
find_package(EXPAT REQUIRED)
target_link_libraries(zq_xml_reader_bench PRIVATE EXPAT::EXPAT)
