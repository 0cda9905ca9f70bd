# Gumbo and Modest are the references the HTML parser and selector engine are measured against.
if(TARGET qln_bench_html_parse)
  include(HtmlReferences)
  target_link_libraries(qln_bench_html_parse PRIVATE qln_html_references)
endif()
