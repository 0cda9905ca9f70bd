# The file-stream benchmark measures the bare cipher (OpenSSL's EVP) beside the decrypting reads.
if(TARGET qln_bench_filestream)
  target_link_libraries(qln_bench_filestream PRIVATE qln::ssl)
endif()
