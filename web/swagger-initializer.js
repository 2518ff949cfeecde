// SPDX-License-Identifier: MIT
// Swagger UI on the board: the board's own API description, tried out against the board itself. The
// key pasted into "Authorize" stays in this page (Swagger UI keeps it in memory, not in the address).
window.onload = function () {
  window.ui = SwaggerUIBundle({
    url: '/index.yaml',
    dom_id: '#swagger-ui',
    deepLinking: true,
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: 'StandaloneLayout',
    // No external validator badge: the board's network may be offline, and the description is linted
    // when it is built.
    validatorUrl: null,
    persistAuthorization: false,
    tryItOutEnabled: false,
  });
};
