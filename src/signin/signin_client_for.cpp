#include "src/signin/signin_client_for.h"

#include <utility>

namespace signin {

shared_signin::SigninClient signin_client_for(std::filesystem::path dir,
                                              const shared_signin::HttpTestOptions& net) {
  return shared_signin::new_signin_client(std::move(dir), shared_signin::signin_http_client(net));
}

}  // namespace signin
